// What the window is given from outside: its ports, the port list, the last-setup
// file, the clock, and a way to answer its dialogs without a person.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comport.h"
#include "reception.h"
#include "saveresult.h"
#include "upload.h"

enum class TDialogKind {
    Confirm,  // "Confirm", question icon, Yes and No
    Message,  // the application title, no icon, OK
    Error,    // the application title, error icon, OK
    Help,     // F1's box: no icon, OK
};

// The answer of a dialog. A confirmation closed by its close box answers Closed,
// which is neither Yes nor No; the two message boxes always answer Ok.
enum class TAnswer { Yes, No, Closed, Ok };

struct TDialogRequest {
    TDialogKind Kind;
    std::string Title;
    std::string Text;     // the fixed text: the question or the notice
    std::string Details;  // shown beneath the fixed text, never in its place; may be empty
    // A confirmation whose safe answer, No, has the focus and Enter: asked where the
    // operator did not choose to be asked, as with a close from the desktop.
    bool NoByDefault = false;
    // Of a notice whose details follow the save run while it is up: the details as
    // they stand now. Empty for any other box.
    std::function<std::string()> DetailsNow = {};
    // Of a notice that closes itself after this long unless OK closes it first; 0
    // for a box that waits for its answer.
    int ClosesAfterMs = 0;
};

struct TFormServices {
    // The serial port "COM1".."COM16"; null for a port that cannot exist here.
    std::function<std::unique_ptr<TComPort>(const std::string& comName)> MakePort;
    // The machine's serial port names.
    std::function<std::vector<std::string>()> ListPorts;
    // Where the start's probe bytes went out before the window was made (on a
    // thread of their own): whether they are out, their wire time over; then,
    // once, what came of them on each port, with the port list they went out on.
    // Both may be left empty, and ProbeBytesSent may give nothing: the window
    // then sends every probe byte itself, on the ports ListPorts gives.
    std::function<bool()> ProbeBytesOut;
    std::function<std::optional<TProbeBytesSent>()> ProbeBytesSent;
    std::string LastSetupPath;
    TClock Clock;
    // After its upload, each receiver is asked for its settings again.
    bool ReadBackAfterUpload = true;
    // When set, dialogs are not shown: this answers them instead.
    std::function<TAnswer(const TDialogRequest&)> AnswerDialog;
    // The program file the application title comes from; empty for the running one.
    std::string ProgramPath;
    // One line per port and step of discovery, and one for a last-setup file that
    // was not loaded; may be left empty.
    std::function<void(const std::string& line)> PortReport;
    // Edits to a receiver just registered, made before its page shows it, as if the
    // operator had made them: the undo table keeps what it reported. Returns why
    // the edits could not be made (the record is then left as reported), or
    // nothing; may be left empty.
    std::function<std::string(TMorvenix& record)> EditRegistered;
    // What the run did, as it happens, for the program's own records; may be left
    // empty. A receiver registered, with its settings as it reported them:
    std::function<void(const TMorvenix& reported)> Registered;
    // The uploads are built and none has begun; Changes and Bytes are set:
    std::function<void(const TSaveResult& result)> UploadsStarting;
    // During the save run, whenever a receiver's upload or read-back has ended and
    // when the file is written: the result so far.
    std::function<void(const TSaveResult& result)> SaveRunProgress;
    // The save run is over and its ports are closed:
    std::function<void(const TSaveResult& result)> SaveRunEnded;
    // "Reset" sent the reset command to this port ("COM3"):
    std::function<void(const std::string& port)> ResetSent;
    // A line the operator reads on standard error, as the box that says it shows it:
    std::function<void(const std::string& line)> Say;
    // The text of the help box (F1), its first line the heading: the version, the
    // licence, where the files are; may be left empty.
    std::function<std::string()> HelpText;
};
