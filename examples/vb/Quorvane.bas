Attribute VB_Name = "QuorvaneModule"
' UNTESTED: no test runs this module. The worked example from VB6 or VBA
' in a 32-bit host (32-bit Office): Hello shows 654321792703274.
'
' Declare is always stdcall, which is what the 32-bit Quorvane.dll uses.
' How the DLL is found: the folder of the host's .exe (for Office, of
' EXCEL.EXE or WINWORD.EXE), the system folders, then PATH; or give
' Lib "C:\full\path\Quorvane.dll". 64-bit Office needs PtrSafe, LongPtr and
' the 64-bit DLL. A ByVal ... As String argument crosses in the ANSI code
' page, as the library wants its paths; never declare a result As String.
Option Explicit

Private Declare Function Quorvane Lib "Quorvane.dll" (ByRef data As Byte, ByVal length As Long, _
    ByRef prefix As Byte, ByVal reserved As Long) As Long
Private Declare Function ChangFileName Lib "Quorvane.dll" (ByVal existingPath As String, _
    ByVal newPath As String) As Long
Private Declare Sub CopyMemory Lib "kernel32" Alias "RtlMoveMemory" (ByRef dest As Byte, _
    ByVal source As Long, ByVal length As Long)

' The 15 bytes of the code of data (at least one byte) under the six bytes of prefix.
Public Function QuorvaneCode(data() As Byte, prefix() As Byte) As Byte()
    Dim code() As Byte
    ReDim code(0 To 14)
    If UBound(prefix) - LBound(prefix) <> 5 Then Err.Raise 5, , "the prefix must be six bytes"
    CopyMemory code(0), Quorvane(data(LBound(data)), UBound(data) - LBound(data) + 1, _
        prefix(LBound(prefix)), 0), 15
    QuorvaneCode = code
End Function

Public Sub Hello()
    Dim code() As Byte
    On Error GoTo Failed  ' error 53: Quorvane.dll not found; 48: it could not be loaded
    code = QuorvaneCode(StrConv("123456789012345", vbFromUnicode), StrConv("654321", vbFromUnicode))
    MsgBox StrConv(code, vbUnicode)
    Exit Sub
Failed:
    MsgBox "Quorvane.dll: " & Err.Description & " (error " & Err.Number & ")"
End Sub
