// The uploads of a save run, without a window: the last-setup file, each chosen
// receiver's upload built and started, the 10-second limit, the read-backs and
// what came of them. The window's "Save settings and exit" drives it, and so do
// the program's modes without a window. QtCore only: it needs the event loop
// for the receive events and its timers, never a display.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "reception.h"
#include "saveresult.h"
#include "upload.h"

class TReadBackRun;
class TStation;

class TUploadRun : public QObject {
    Q_OBJECT
public:
    static constexpr int LimitMs = 10000;

    // Follows the station's notifications of an upload's end and of the
    // read-backs' replies.
    explicit TUploadRun(TStation& station, QObject* parent = nullptr);

    // Set before the run begins.
    TClock Clock;
    bool ReadBackAfterUpload = true;  // each receiver is asked for its settings after its upload

    QTimer Limit;  // from the first upload start; stopped until then; a child of the run

    // Writes the last-setup file from the current table; from now on a reply
    // registers no receiver, as the file and the uploads no longer take one in.
    // When every receiver `chosen` takes (every one when it is empty) has gone,
    // nothing will be sent, and the file keeps the setup last sent.
    void WriteFile(const std::string& path, const std::function<bool(int slot)>& chosen = {});
    // Builds the upload of each registered receiver, in slot order, that `chosen`
    // takes (every one when it is empty); `changes` gives what the operator was
    // shown for a port. Every upload exists before the first byte goes out. A
    // receiver whose device has gone is listed with nothing to send.
    void Build(const std::function<bool(int slot)>& chosen,
               const std::function<std::string(const std::string& port)>& changes);
    // Starts the limit, then every upload but a gone receiver's: one line
    // "COM3: error" per receiver whose start could not be sent; it gets nothing and
    // is not waited for.
    std::vector<std::string> Start();
    // The acknowledges the uploads started take when every one goes through.
    int Acknowledges() const;
    // Runs the events until every upload has ended or the limit has passed, and
    // every read-back has ended, with `afterEvents` after each turn; stops the limit.
    void Wait(const std::function<void()>& afterEvents = {});
    // The uploads are under way within the limit, or a read-back is.
    bool Waiting() const;
    // The receiver in the slot is still to be asked for its settings, or to answer.
    bool ReadBackPending(int slot) const;

    bool Begun() const { return begun_; }
    bool LimitReached() const { return limitReached_; }
    // What each receiver took and reported back so far.
    const TSaveResult& Tally();
    TSaveResult& Result() { return result_; }
    // The slot of each of the result's uploads.
    const std::vector<int>& Slots() const { return slots_; }
    const TSaveResult& Result() const { return result_; }

signals:
    // The limit has passed with uploads still under way; once the signal returns
    // they are given up. Receive events may still finish them meanwhile.
    void LimitPassed();
    // An upload or a read-back has ended: what the run has done so far has changed.
    void Progressed();
    // The line of the receiver of Result().Uploads[index] was lost during its
    // upload: it is over now, with what it took (Lost), and not waited for.
    void UploadLost(int index);

private:
    void LimitTimer();
    void LineLost(int slot);

    TReadBackRun* readBackRun_;  // owned
    TReceiverLink& link_;
    TSaveResult result_;
    std::vector<int> slots_;  // the slot of each of result_.Uploads
    bool begun_ = false;
    bool limitReached_ = false;
};
