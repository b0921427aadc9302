' A VBScript client of KORVAN.URL, run by cscript on a code-page-936 host, as an ASP page uses it.
' The test turns this file into GBK first: cscript reads a script in the host's ANSI code page.
Option Explicit
Dim url, cases, c, got, failures
Set url = CreateObject("KORVAN.URL")
failures = 0
cases = Array( _
    Array("EnText", "", ""), _
    Array("EnText", "abc", "YWJj"), _
    Array("EnText", "a啊", "YbCh"), _
    Array("EnText", "二级域名", "tv68ttPyw/s="), _
    Array("DeText", "YbCh", "a啊"), _
    Array("DeText", "tv68ttPyw/s=", "二级域名"), _
    Array("DeText", "1tDOxA==", "中文"), _
    Array("DeText", "abc", ""), _
    Array("GetPass", "abc", "474D81672214616C54497CB60DFF1F76"), _
    Array("GetPass", "", "36C9FCEEA3F09576424C4B08CD3CF562"), _
    Array("GetPass", "a啊", "4CA136953003B8C606D47DFF8351CB3A"), _
    Array("Version", "", "1.0"))
For Each c In cases
    Select Case c(0)
        Case "EnText": got = url.EnText(c(1))
        Case "DeText": got = url.DeText(c(1))
        Case "GetPass": got = url.GetPass(c(1))
        Case "Version": got = url.Version
    End Select
    If VarType(got) <> vbString Or got <> c(2) Then
        WScript.Echo "FAILED: " & c(0) & "(""" & c(1) & """) gives """ & got & """, expected """ & c(2) & """"
        failures = failures + 1
    End If
Next
' Round trips of ASCII and double-byte texts, and a variable that the call must not change.
Dim text
text = "KORVAN 二级域名系统专用函数库"
If url.DeText(url.EnText(text)) <> text Then
    WScript.Echo "FAILED: DeText(EnText(text)) does not give the text back"
    failures = failures + 1
End If
If text <> "KORVAN 二级域名系统专用函数库" Then
    WScript.Echo "FAILED: EnText changed the caller's variable"
    failures = failures + 1
End If
If failures = 0 Then
    WScript.Echo "VBScript client: all cases hold"
Else
    WScript.Echo failures & " cases failed"
End If
WScript.Quit failures
