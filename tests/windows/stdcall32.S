/*
 * 32-bit Windows: calls a callee-cleans (stdcall) function with its argument bytes copied from
 * memory, and reports how the callee left the machine, so that a wrong calling convention or a
 * wrong argument byte count fails a test instead of passing by luck.
 *
 *   int32_t KvCallStdcall(const void* fn, const void* args, uint32_t nbytes, uint32_t pad,
 *                         KvStdcallCheck* check);     (cdecl)
 *
 * The arguments are placed pad bytes below a 16-byte boundary (pad 0, 4, 8 or 12: the callee
 * must not rely on more than the 4-byte stack alignment 32-bit Windows promises). Before the
 * call ebx, esi, edi and ebp hold known values; after it the thunk records, in *check:
 *   +0  esp after the call minus esp with the arguments popped (0: callee popped nbytes)
 *   +4  a bit for each of ebx, esi, edi, ebp (1, 2, 4, 8) that the callee did not preserve
 *   +8  the number of values left on the x87 stack (1 for a double result, 0 otherwise)
 *   +12 MXCSR before the call, +16 MXCSR after it
 *   +20 the direction flag after the call (must be clear)
 *   +24 st(0) stored as a double, when a value was left; every x87 value is then popped
 * and returns eax as the callee left it. Not reentrant: it keeps its registers in static slots.
 */
	.data
	.balign	4
kv_fn:		.long	0
kv_check:	.long	0
kv_expect_esp:	.long	0
kv_saved_ebp:	.long	0
kv_got_esp:	.long	0
kv_got_eax:	.long	0
kv_got_ebx:	.long	0
kv_got_esi:	.long	0
kv_got_edi:	.long	0
kv_got_ebp:	.long	0
kv_got_flags:	.long	0

	.text
	.globl	_KvCallStdcall
_KvCallStdcall:
	pushl	%ebp
	movl	%esp, %ebp
	pushl	%ebx
	pushl	%esi
	pushl	%edi
	movl	24(%ebp), %eax
	movl	%eax, kv_check
	stmxcsr	12(%eax)
	movl	8(%ebp), %eax
	movl	%eax, kv_fn
	/* The argument block, pad bytes below a 16-byte boundary. */
	andl	$-16, %esp
	subl	20(%ebp), %esp
	movl	16(%ebp), %ecx
	subl	%ecx, %esp
	movl	%esp, %edi
	movl	12(%ebp), %esi
	shrl	$2, %ecx
	cld
	rep movsl
	/* Where esp must be once the callee has popped its arguments. */
	movl	16(%ebp), %eax
	addl	%esp, %eax
	movl	%eax, kv_expect_esp
	movl	%ebp, kv_saved_ebp
	movl	$0x13579BDF, %ebx
	movl	$0x2468ACE0, %esi
	movl	$0x0F1E2D3C, %edi
	movl	$0x4B5A6978, %ebp
	call	*kv_fn
	movl	%esp, kv_got_esp
	movl	%eax, kv_got_eax
	movl	%ebx, kv_got_ebx
	movl	%esi, kv_got_esi
	movl	%edi, kv_got_edi
	movl	%ebp, kv_got_ebp
	pushfl
	popl	kv_got_flags
	/* Back to this frame whatever the callee did to esp. */
	movl	kv_saved_ebp, %ebp
	leal	-12(%ebp), %esp
	movl	kv_check, %ecx
	movl	kv_got_esp, %eax
	subl	kv_expect_esp, %eax
	movl	%eax, 0(%ecx)
	xorl	%edx, %edx
	cmpl	$0x13579BDF, kv_got_ebx
	je	1f
	orl	$1, %edx
1:	cmpl	$0x2468ACE0, kv_got_esi
	je	2f
	orl	$2, %edx
2:	cmpl	$0x0F1E2D3C, kv_got_edi
	je	3f
	orl	$4, %edx
3:	cmpl	$0x4B5A6978, kv_got_ebp
	je	4f
	orl	$8, %edx
4:	movl	%edx, 4(%ecx)
	stmxcsr	16(%ecx)
	movl	kv_got_flags, %eax
	shrl	$10, %eax
	andl	$1, %eax
	movl	%eax, 20(%ecx)
	/* x87 depth: the top-of-stack field counts down from 0 as values are pushed. */
	fnstsw	%ax
	shrl	$11, %eax
	andl	$7, %eax
	negl	%eax
	andl	$7, %eax
	movl	%eax, 8(%ecx)
	testl	%eax, %eax
	jz	6f
	fstpl	24(%ecx)
	decl	%eax
5:	testl	%eax, %eax
	jz	6f
	fstp	%st(0)
	decl	%eax
	jmp	5b
6:	movl	kv_got_eax, %eax
	popl	%edi
	popl	%esi
	popl	%ebx
	popl	%ebp
	ret

/*
 * Callees of the thunk's self-test, each written out so that its convention is exactly the
 * one named: a correct callee-cleans function of 60 argument bytes, one that pops too few, a
 * caller-cleans one, one that does not preserve ebx, and a correct double-returning one of 20
 * bytes beside a caller-cleans one.
 */
	.globl	_KvSelfGood@60
_KvSelfGood@60:
	movl	$7, %eax
	ret	$60

	.globl	_KvSelfShort@8
_KvSelfShort@8:
	movl	$7, %eax
	ret	$8

	.globl	_KvSelfCdecl
_KvSelfCdecl:
	movl	$7, %eax
	ret

	.globl	_KvSelfClobber@60
_KvSelfClobber@60:
	xorl	%ebx, %ebx
	movl	$7, %eax
	ret	$60

	.globl	_KvSelfDouble@20
_KvSelfDouble@20:
	fld1
	ret	$20

	.globl	_KvSelfDoubleCdecl
_KvSelfDoubleCdecl:
	fld1
	ret
