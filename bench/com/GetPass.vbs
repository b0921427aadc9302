' KORVAN.URL's dispatch path beside the host's own automation object: a loop of GetPass("abc")
' calls and a loop of Scripting.Dictionary Exists calls, both late-bound from the same script,
' timed in turn for several rounds. Prints each round, then the medians and their ratio.
' Argument: the number of rounds (default 7).
Option Explicit
Const kCalls = 100000
' The arrays are made by ReDim alone: "Dim ours()" stops Wine's VBScript before it runs.
Dim rounds, url, dict, i, r, t, got, ours, host
rounds = 7
If WScript.Arguments.Count > 0 Then rounds = CInt(WScript.Arguments(0))
ReDim ours(rounds - 1)
ReDim host(rounds - 1)
Set url = CreateObject("KORVAN.URL")
Set dict = CreateObject("Scripting.Dictionary")
dict.Add "abc", 1

' The timed loop is worth timing only when it computes the right thing.
got = url.GetPass("abc")
If got <> "474D81672214616C54497CB60DFF1F76" Then
    WScript.Echo "FAILED: GetPass(""abc"") gives """ & got & """"
    WScript.Quit 1
End If

For r = 0 To rounds - 1
    t = Timer
    For i = 1 To kCalls
        got = url.GetPass("abc")
    Next
    ours(r) = Since(t)
    t = Timer
    For i = 1 To kCalls
        got = dict.Exists("abc")
    Next
    host(r) = Since(t)
    WScript.Echo "round " & (r + 1) & ": GetPass " & FormatNumber(ours(r), 3) & " s, Exists " & _
        FormatNumber(host(r), 3) & " s"
Next

' Seconds since t, a Timer reading; Timer starts again from 0 at midnight.
Function Since(t)
    Since = Timer - t
    If Since < 0 Then Since = Since + 86400
End Function

' The median of an array of numbers.
Function Median(values)
    Dim sorted, a, b, n, k
    sorted = values
    n = UBound(sorted) + 1
    For a = 1 To n - 1
        k = sorted(a)
        b = a - 1
        Do While b >= 0
            If sorted(b) <= k Then Exit Do
            sorted(b + 1) = sorted(b)
            b = b - 1
        Loop
        sorted(b + 1) = k
    Next
    If n Mod 2 = 1 Then Median = sorted(n \ 2) Else Median = (sorted(n \ 2 - 1) + sorted(n \ 2)) / 2
End Function

Dim mo, mh
mo = Median(ours)
mh = Median(host)
WScript.Echo "median of " & rounds & " rounds of " & kCalls & " calls: GetPass(""abc"") " & FormatNumber(mo, 3) & _
    " s, Dictionary.Exists " & FormatNumber(mh, 3) & " s"
If mh > 0 Then
    Dim verdict
    If mo / mh <= 1.5 Then verdict = "met" Else verdict = "SHORT"
    WScript.Echo "ratio GetPass/Exists " & FormatNumber(mo / mh, 2) & " (target <= 1.5): " & verdict
End If
