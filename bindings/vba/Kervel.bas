Attribute VB_Name = "Kervel"
' Kervel for Excel and other Office hosts: the declarations of the graduation, batch, limits and
' dense-solver entry points of Kervel.dll for 32-bit Office (decorated callee-cleans names) and 64-bit Office (PtrSafe,
' plain names), and a worked example that graduates a worksheet column with KVSM1.
'
' Install: put the Kervel.dll that matches the bitness of Office (not of Windows) next to the
' workbook, or in a folder on the DLL search path, and import this module (File > Import File
' in the Visual Basic editor).
'
' Passing arguments: a 32-bit integer is a Long, a double a Double. An array is passed by
' naming its first element, ByRef (raw(0)): the DLL receives the address of the element and
' reads or writes the elements that follow it, so the array must hold as many elements as the
' call needs (n, or row * col, or 5 for stat) and be of type Double. The message buffer is a
' String of 256 characters prepared by the caller (KvMessageBuffer); the text ends at the
' first NUL character (KvMessageText). stdwt and std are read only when l <> 0; with l = 0
' any Double array may be passed for them, for example the weights. The batch entry points
' KVSM1N and KVSM2N graduate count series (or tables) lying one after another in one array,
' each with its own status in status(0 .. count - 1), and write no message; KVSM1NW is KVSM1N
' for series that share one row of n weights (weight(0 .. n - 1)). KVLIM turns
' graduated values and their standard errors (from the statistics entry points) into the values
' shown and their pointwise limits at a two-sided level, the same doubles as every other host.
Option Explicit

' Status codes of KVSM1 and KVSM2 (0 is success).
Public Const KV_OK As Long = 0
Public Const KV_TOO_FEW_ELEMENTS As Long = 11
Public Const KV_BAD_ORDER As Long = 12
Public Const KV_NEGATIVE_WEIGHT As Long = 13
Public Const KV_FACTOR_NOT_POSITIVE As Long = 14
Public Const KV_BAD_L As Long = 15
Public Const KV_NEGATIVE_STDWT As Long = 16
Public Const KV_NOT_POSITIVE_DEFINITE As Long = -21

' Status codes of KVLIM (0 is success; nothing is written otherwise).
Public Const KV_BAD_COUNT As Long = -1
Public Const KV_NOT_FINITE As Long = 22
Public Const KV_BAD_LEVEL As Long = 26
Public Const KV_BAD_FAMILY As Long = 27
' The families of KVLIM: 0 values with limits grad -/+ z se, 1 rates exp(grad) with limits
' exp(grad -/+ z se), grad then being log-rates.
Public Const KV_FAMILY_GAUSSIAN As Long = 0
Public Const KV_FAMILY_POISSON As Long = 1

' The message buffer: room for the longest message of either entry point and its NUL.
Public Const KV_MSG_SIZE As Long = 256

#If VBA7 And Win64 Then

' 64-bit Office: the 64-bit Kervel.dll, whose entry points have their plain names.
Public Declare PtrSafe Function KVSM1 Lib "Kervel.dll" Alias "KVSM1" ( _
    ByVal n As Long, ByVal order As Long, ByVal h As Double, ByVal rate As Double, _
    ByVal l As Double, ByRef raw As Double, ByRef weight As Double, ByRef grad As Double, _
    ByRef stat As Double, ByRef stdwt As Double, ByRef std As Double, _
    ByVal msg As String) As Long

Public Declare PtrSafe Function KVSM2 Lib "Kervel.dll" Alias "KVSM2" ( _
    ByVal row As Long, ByVal col As Long, ByVal horder As Long, ByVal vorder As Long, _
    ByVal h As Double, ByVal v As Double, ByVal hrate As Double, ByVal vrate As Double, _
    ByVal l As Double, ByRef raw As Double, ByRef weight As Double, ByRef grad As Double, _
    ByRef stat As Double, ByRef stdwt As Double, ByRef std As Double, _
    ByVal msg As String) As Long

Public Declare PtrSafe Function SolvEq Lib "Kervel.dll" Alias "SolvEq" ( _
    ByVal n As Long, ByRef a As Double, ByRef b As Double, ByRef x As Double, _
    ByVal trans As Long) As Double

Public Declare PtrSafe Function KVSM1N Lib "Kervel.dll" Alias "KVSM1N" ( _
    ByVal count As Long, ByVal n As Long, ByVal order As Long, ByVal h As Double, _
    ByVal rate As Double, ByVal l As Double, ByRef raw As Double, ByRef weight As Double, _
    ByRef grad As Double, ByRef stat As Double, ByRef stdwt As Double, ByRef std As Double, _
    ByRef status As Long) As Long

Public Declare PtrSafe Function KVSM1NW Lib "Kervel.dll" Alias "KVSM1NW" ( _
    ByVal count As Long, ByVal n As Long, ByVal order As Long, ByVal h As Double, _
    ByVal rate As Double, ByVal l As Double, ByRef raw As Double, ByRef weight As Double, _
    ByRef grad As Double, ByRef stat As Double, ByRef stdwt As Double, ByRef std As Double, _
    ByRef status As Long) As Long

Public Declare PtrSafe Function KVSM2N Lib "Kervel.dll" Alias "KVSM2N" ( _
    ByVal count As Long, ByVal row As Long, ByVal col As Long, ByVal horder As Long, _
    ByVal vorder As Long, ByVal h As Double, ByVal v As Double, ByVal hrate As Double, _
    ByVal vrate As Double, ByVal l As Double, ByRef raw As Double, ByRef weight As Double, _
    ByRef grad As Double, ByRef stat As Double, ByRef stdwt As Double, ByRef std As Double, _
    ByRef status As Long) As Long

Public Declare PtrSafe Function KVLIM Lib "Kervel.dll" Alias "KVLIM" ( _
    ByVal n As Long, ByVal family As Long, ByVal level As Double, ByRef grad As Double, _
    ByRef se As Double, ByRef values As Double, ByRef lower As Double, _
    ByRef upper As Double) As Long

#Else

' 32-bit Office: the 32-bit Kervel.dll, whose entry points are exported under their decorated
' callee-cleans names; the number is the byte count of the arguments.
Public Declare Function KVSM1 Lib "Kervel.dll" Alias "_KVSM1@60" ( _
    ByVal n As Long, ByVal order As Long, ByVal h As Double, ByVal rate As Double, _
    ByVal l As Double, ByRef raw As Double, ByRef weight As Double, ByRef grad As Double, _
    ByRef stat As Double, ByRef stdwt As Double, ByRef std As Double, _
    ByVal msg As String) As Long

Public Declare Function KVSM2 Lib "Kervel.dll" Alias "_KVSM2@84" ( _
    ByVal row As Long, ByVal col As Long, ByVal horder As Long, ByVal vorder As Long, _
    ByVal h As Double, ByVal v As Double, ByVal hrate As Double, ByVal vrate As Double, _
    ByVal l As Double, ByRef raw As Double, ByRef weight As Double, ByRef grad As Double, _
    ByRef stat As Double, ByRef stdwt As Double, ByRef std As Double, _
    ByVal msg As String) As Long

Public Declare Function SolvEq Lib "Kervel.dll" Alias "_SolvEq@20" ( _
    ByVal n As Long, ByRef a As Double, ByRef b As Double, ByRef x As Double, _
    ByVal trans As Long) As Double

Public Declare Function KVSM1N Lib "Kervel.dll" Alias "_KVSM1N@64" ( _
    ByVal count As Long, ByVal n As Long, ByVal order As Long, ByVal h As Double, _
    ByVal rate As Double, ByVal l As Double, ByRef raw As Double, ByRef weight As Double, _
    ByRef grad As Double, ByRef stat As Double, ByRef stdwt As Double, ByRef std As Double, _
    ByRef status As Long) As Long

Public Declare Function KVSM1NW Lib "Kervel.dll" Alias "_KVSM1NW@64" ( _
    ByVal count As Long, ByVal n As Long, ByVal order As Long, ByVal h As Double, _
    ByVal rate As Double, ByVal l As Double, ByRef raw As Double, ByRef weight As Double, _
    ByRef grad As Double, ByRef stat As Double, ByRef stdwt As Double, ByRef std As Double, _
    ByRef status As Long) As Long

Public Declare Function KVSM2N Lib "Kervel.dll" Alias "_KVSM2N@88" ( _
    ByVal count As Long, ByVal row As Long, ByVal col As Long, ByVal horder As Long, _
    ByVal vorder As Long, ByVal h As Double, ByVal v As Double, ByVal hrate As Double, _
    ByVal vrate As Double, ByVal l As Double, ByRef raw As Double, ByRef weight As Double, _
    ByRef grad As Double, ByRef stat As Double, ByRef stdwt As Double, ByRef std As Double, _
    ByRef status As Long) As Long

Public Declare Function KVLIM Lib "Kervel.dll" Alias "_KVLIM@36" ( _
    ByVal n As Long, ByVal family As Long, ByVal level As Double, ByRef grad As Double, _
    ByRef se As Double, ByRef values As Double, ByRef lower As Double, _
    ByRef upper As Double) As Long

#End If

' Returns a message buffer for KVSM1 or KVSM2: KV_MSG_SIZE NUL characters.
Public Function KvMessageBuffer() As String
    KvMessageBuffer = String$(KV_MSG_SIZE, vbNullChar)
End Function

' Returns the message text written into a buffer from KvMessageBuffer: the characters before
' the first NUL.
Public Function KvMessageText(ByVal msg As String) As String
    Dim nul As Long
    nul = InStr(1, msg, vbNullChar)
    If nul > 0 Then KvMessageText = Left$(msg, nul - 1) Else KvMessageText = msg
End Function

' Worked example. The active sheet holds observed values in column A and their weights in
' column B, from row 2 down (a header in row 1, no empty cell in between). The macro graduates
' them with differences of order 2 and smoothness factor 100 (cells F2 and F3 override both),
' writes the graduated values into column C and the five statistics into F6:F10, or shows the
' library's message when the call fails.
Public Sub KvGraduateColumn()
    Dim ws As Worksheet
    Dim n As Long, i As Long, order As Long, rc As Long
    Dim h As Double
    Dim raw() As Double, weight() As Double, grad() As Double
    Dim stat(0 To 4) As Double
    Dim msg As String

    Set ws = ActiveSheet
    n = 0
    Do While Not IsEmpty(ws.Cells(2 + n, 1).Value)
        n = n + 1
    Loop
    If n = 0 Then
        MsgBox "No observed values in column A from row 2 down."
        Exit Sub
    End If
    order = 2
    h = 100#
    If Not IsEmpty(ws.Range("F2").Value) Then order = CLng(ws.Range("F2").Value)
    If Not IsEmpty(ws.Range("F3").Value) Then h = CDbl(ws.Range("F3").Value)

    ReDim raw(0 To n - 1)
    ReDim weight(0 To n - 1)
    ReDim grad(0 To n - 1)
    For i = 0 To n - 1
        raw(i) = CDbl(ws.Cells(2 + i, 1).Value)
        weight(i) = CDbl(ws.Cells(2 + i, 2).Value)
    Next i

    ' Let Windows find Kervel.dll beside the workbook (a workbook on a local drive).
    ChDrive Left$(ThisWorkbook.Path, 1)
    ChDir ThisWorkbook.Path

    ' rate 0 (plain differences), l 0 (no standard table: the weights stand in for stdwt and
    ' the observations for std, neither is read).
    msg = KvMessageBuffer()
    rc = KVSM1(n, order, h, 0#, 0#, raw(0), weight(0), grad(0), stat(0), weight(0), raw(0), msg)
    If rc <> KV_OK Then
        MsgBox KvMessageText(msg), vbExclamation, "KVSM1 returned " & rc
        Exit Sub
    End If

    ws.Range("C1").Value = "graduated"
    For i = 0 To n - 1
        ws.Cells(2 + i, 3).Value = grad(i)
    Next i
    ws.Range("E6:E10").Value = Application.WorksheetFunction.Transpose( _
        Array("criterion", "fit", "smoothness", "(vertical)", "fit to table"))
    For i = 0 To 4
        ws.Cells(6 + i, 6).Value = stat(i)
    Next i
End Sub
