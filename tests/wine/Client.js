// A JScript client of KORVAN.URL, run by cscript on a code-page-936 host.
var url = new ActiveXObject("KORVAN.URL");
var failures = 0;
// method, text, expected; "\u554A" is the GBK B0 A1, "\u4E8C\u7EA7\u57DF\u540D" the GBK B6FE BCB6 D3F2 C3FB.
var cases = [
    ["EnText", "", ""],
    ["EnText", "abc", "YWJj"],
    ["EnText", "a\u554A", "YbCh"],
    ["EnText", "\u4E8C\u7EA7\u57DF\u540D", "tv68ttPyw/s="],
    ["DeText", "YbCh", "a\u554A"],
    ["DeText", "tv68ttPyw/s=", "\u4E8C\u7EA7\u57DF\u540D"],
    ["DeText", "YWJj", "abc"],
    ["DeText", "abc", ""],
    ["DeText", "gQA=", "?\u0000"],
    ["GetPass", "abc", "474D81672214616C54497CB60DFF1F76"],
    ["GetPass", "", "36C9FCEEA3F09576424C4B08CD3CF562"],
    ["GetPass", "a\u554A", "4CA136953003B8C606D47DFF8351CB3A"],
    ["Version", null, "1.0"]
];
function call(method, text) {
    switch (method) {
    case "EnText": return url.EnText(text);
    case "DeText": return url.DeText(text);
    case "GetPass": return url.GetPass(text);
    case "Version": return url.Version();
    }
}
function show(s) {
    var out = "";
    for (var i = 0; i < s.length; i++) {
        var c = s.charCodeAt(i);
        out += c >= 32 && c < 127 ? s.charAt(i) : "\\u" + ("000" + c.toString(16).toUpperCase()).slice(-4);
    }
    return "\"" + out + "\"";
}
for (var i = 0; i < cases.length; i++) {
    var c = cases[i], got = call(c[0], c[1]);
    if (typeof got !== "string" || got !== c[2]) {
        WScript.Echo("FAILED: " + c[0] + "(" + (c[1] === null ? "" : show(c[1])) + ") gives " + show(String(got)) + ", expected " + show(c[2]));
        failures++;
    }
}
// Read like a property, the method gives its result as well.
if (url.Version !== "1.0") {
    WScript.Echo("FAILED: url.Version gives " + show(String(url.Version)) + ", expected \"1.0\"");
    failures++;
}
WScript.Echo(failures === 0 ? "JScript client: all cases hold" : failures + " cases failed");
WScript.Quit(failures === 0 ? 0 : 1);
