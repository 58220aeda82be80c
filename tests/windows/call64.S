/*
 * 64-bit Windows: calls a function with its arguments given as 64-bit slots (the first four in
 * both their integer and their floating-point registers, the others on the stack above the
 * 32-byte home area), and reports how the callee left the machine: the stack pointer, and the
 * registers the convention makes callee-saved (rbx, rbp, rsi, rdi, r12 to r15, xmm6 to xmm15),
 * which the thunk fills with the caller's chosen values before the call.
 *
 *   uint64_t KvCallWin64(const void* fn, const uint64_t* slots, uint64_t count,
 *                        KvWin64Check* check);
 *
 * Layout of *check (bytes): 0 rbx rbp rsi rdi r12 r13 r14 r15 before (set by the caller),
 * 64 the same after, 128 xmm6..xmm15 before (16 bytes each, set by the caller), 288 the same
 * after, 448 rsp after the call minus rsp at the call, 456 rax, 464 xmm0 (low double),
 * 472 MXCSR before, 476 MXCSR after, 480 RFLAGS after. Returns rax. Not reentrant.
 */
	.data
	.balign	8
w_fn:		.quad	0
w_check:	.quad	0
w_expect:	.quad	0
w_rbp:		.quad	0
w_rsp_after:	.quad	0
w_rax:		.quad	0

	.text
	.globl	KvCallWin64
KvCallWin64:
	pushq	%rbp
	movq	%rsp, %rbp
	pushq	%rbx
	pushq	%rsi
	pushq	%rdi
	pushq	%r12
	pushq	%r13
	pushq	%r14
	pushq	%r15
	subq	$168, %rsp
	movdqu	%xmm6, 0(%rsp)
	movdqu	%xmm7, 16(%rsp)
	movdqu	%xmm8, 32(%rsp)
	movdqu	%xmm9, 48(%rsp)
	movdqu	%xmm10, 64(%rsp)
	movdqu	%xmm11, 80(%rsp)
	movdqu	%xmm12, 96(%rsp)
	movdqu	%xmm13, 112(%rsp)
	movdqu	%xmm14, 128(%rsp)
	movdqu	%xmm15, 144(%rsp)
	movq	%rcx, w_fn(%rip)
	movq	%r9, w_check(%rip)
	stmxcsr	472(%r9)
	/* The argument area: count slots, at least the 32-byte home area, 16-byte aligned. */
	movq	%r8, %rax
	shlq	$3, %rax
	cmpq	$32, %rax
	jae	1f
	movq	$32, %rax
1:	addq	$15, %rax
	andq	$-16, %rax
	andq	$-16, %rsp
	subq	%rax, %rsp
	movq	%rdx, %rsi
	movq	%rsp, %rdi
	movq	%r8, %rcx
	cld
	rep movsq
	movq	%rsp, w_expect(%rip)
	movq	%rbp, w_rbp(%rip)
	movq	w_check(%rip), %rax
	movdqu	128(%rax), %xmm6
	movdqu	144(%rax), %xmm7
	movdqu	160(%rax), %xmm8
	movdqu	176(%rax), %xmm9
	movdqu	192(%rax), %xmm10
	movdqu	208(%rax), %xmm11
	movdqu	224(%rax), %xmm12
	movdqu	240(%rax), %xmm13
	movdqu	256(%rax), %xmm14
	movdqu	272(%rax), %xmm15
	movq	0(%rax), %rbx
	movq	8(%rax), %rbp
	movq	16(%rax), %rsi
	movq	24(%rax), %rdi
	movq	32(%rax), %r12
	movq	40(%rax), %r13
	movq	48(%rax), %r14
	movq	56(%rax), %r15
	movq	0(%rsp), %rcx
	movq	8(%rsp), %rdx
	movq	16(%rsp), %r8
	movq	24(%rsp), %r9
	movq	%rcx, %xmm0
	movq	%rdx, %xmm1
	movq	%r8, %xmm2
	movq	%r9, %xmm3
	callq	*w_fn(%rip)
	movq	%rsp, w_rsp_after(%rip)
	movq	%rax, w_rax(%rip)
	movq	w_check(%rip), %rax
	movq	%rbx, 64(%rax)
	movq	%rbp, 72(%rax)
	movq	%rsi, 80(%rax)
	movq	%rdi, 88(%rax)
	movq	%r12, 96(%rax)
	movq	%r13, 104(%rax)
	movq	%r14, 112(%rax)
	movq	%r15, 120(%rax)
	movdqu	%xmm6, 288(%rax)
	movdqu	%xmm7, 304(%rax)
	movdqu	%xmm8, 320(%rax)
	movdqu	%xmm9, 336(%rax)
	movdqu	%xmm10, 352(%rax)
	movdqu	%xmm11, 368(%rax)
	movdqu	%xmm12, 384(%rax)
	movdqu	%xmm13, 400(%rax)
	movdqu	%xmm14, 416(%rax)
	movdqu	%xmm15, 432(%rax)
	movsd	%xmm0, 464(%rax)
	stmxcsr	476(%rax)
	movq	w_rsp_after(%rip), %rcx
	subq	w_expect(%rip), %rcx
	movq	%rcx, 448(%rax)
	movq	w_rax(%rip), %rcx
	movq	%rcx, 456(%rax)
	/* Back to this frame whatever the callee did to rsp. */
	movq	w_rbp(%rip), %rbp
	leaq	-224(%rbp), %rsp
	pushfq
	popq	480(%rax)
	movdqu	0(%rsp), %xmm6
	movdqu	16(%rsp), %xmm7
	movdqu	32(%rsp), %xmm8
	movdqu	48(%rsp), %xmm9
	movdqu	64(%rsp), %xmm10
	movdqu	80(%rsp), %xmm11
	movdqu	96(%rsp), %xmm12
	movdqu	112(%rsp), %xmm13
	movdqu	128(%rsp), %xmm14
	movdqu	144(%rsp), %xmm15
	addq	$168, %rsp
	popq	%r15
	popq	%r14
	popq	%r13
	popq	%r12
	popq	%rdi
	popq	%rsi
	popq	%rbx
	popq	%rbp
	movq	w_rax(%rip), %rax
	ret

/*
 * Callees of the thunk's self-test: a correct one, one that pops 8 bytes on return, one that
 * does not preserve rsi, and one that does not preserve xmm6.
 */
	.globl	KvSelfGood64
KvSelfGood64:
	movl	$7, %eax
	ret

	.globl	KvSelfPops64
KvSelfPops64:
	movl	$7, %eax
	ret	$8

	.globl	KvSelfClobberRsi64
KvSelfClobberRsi64:
	xorl	%esi, %esi
	movl	$7, %eax
	ret

	.globl	KvSelfClobberXmm64
KvSelfClobberXmm64:
	xorps	%xmm6, %xmm6
	movl	$7, %eax
	ret
