// The test control scripted by the Windows script host: creation by ProgID, a call, properties and
// its event. Every check prints a line; the exit code is the number of failures.
var failures = 0;
function check(what, ok) {
    WScript.Echo((ok ? "ok   " : "FAIL: ") + what);
    if (!ok)
        failures++;
}

var control = new ActiveXObject("ZcTest.TestControl");
check("method Add", control.Add(2, 40) == 42);
control.Caption = "on air";
check("property Caption", control.Caption == "on air");
control.Level = 7;
check("property Level", control.Level == 7);
var raised = false;
try {
    control.Add(1);
} catch (e) {
    raised = true;
}
check("a missing argument raises an error", raised);

var fromFunction = -1;
control.OnFired = function (code) { fromFunction = code; };
control.Fire(5);
check("event through a function object", fromFunction == 5);

var fromConnection = -1;
function ev_Fired(code) { fromConnection = code; }
var connected = false;
try {
    WScript.ConnectObject(control, "ev_");
    connected = true;
} catch (e) {
    WScript.Echo("skip: the script host cannot connect to events (" + e.message + ")");
}
if (connected) {
    control.Fire(9);
    check("event through WScript.ConnectObject", fromConnection == 9);
}

var versioned = new ActiveXObject("ZcTest.TestControl.1");
check("created by the versioned ProgID", versioned.Add(1, 1) == 2);
WScript.Quit(failures);
