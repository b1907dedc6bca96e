#include "uploadrun.h"

#include <QCoreApplication>

#include "lastsetup.h"
#include "readbackrun.h"
#include "station.h"

TUploadRun::TUploadRun(TStation& station, QObject* parent)
    : QObject(parent), readBackRun_(new TReadBackRun(station.Link, this)), link_(station.Link) {
    // Qt's default timer may fire up to 5 % early or late, to wake the machine at
    // round times.
    Limit.setTimerType(Qt::PreciseTimer);
    // A child, so that whoever owns the run finds its limit by name.
    Limit.setParent(this);
    Limit.setInterval(LimitMs);
    connect(&Limit, &QTimer::timeout, this, [this] { LimitTimer(); });
    connect(&station, &TStation::UploadFinished, this, [this](TMorvenix& record) {
        if (ReadBackAfterUpload) readBackRun_->Start(record);
        emit Progressed();
    });
    readBackRun_->Ended = [this] { emit Progressed(); };
    connect(&station, &TStation::LineLost, this, &TUploadRun::LineLost);
    connect(&station, &TStation::ReadBackGrew, this,
            [this](TMorvenix& record) { readBackRun_->Grew(record); });
    connect(&station, &TStation::ReadBackAnswered, this,
            [this](TMorvenix& record) { readBackRun_->Answered(record); });
}

void TUploadRun::WriteFile(const std::string& path, const std::function<bool(int slot)>& chosen) {
    link_.IgnoreReplies = true;
    link_.PendingUploads = 0;
    result_.File = path;
    bool anyToSend = false;
    for (int slot = 1; slot <= SlotCount; ++slot)
        anyToSend = anyToSend || (link_.Current[slot].Found == 1 && !link_.Gone[slot] &&
                                  (!chosen || chosen(slot)));
    if (!anyToSend) {
        result_.FileKept = true;
        return;
    }
    // The uploads go on regardless; a failure is said once they are done, and so is
    // a file that went elsewhere than the program reads it from.
    std::string why, savedAt;
    result_.FileWritten = SaveLastSetup(path, link_.Current, &why, &savedAt);
    result_.File = savedAt;
    (result_.FileWritten ? result_.FileElsewhere : result_.FileError) = why;
}

void TUploadRun::Build(const std::function<bool(int slot)>& chosen,
                       const std::function<std::string(const std::string& port)>& changes) {
    link_.IgnoreReplies = true;
    for (int slot = 1; slot <= SlotCount; ++slot) {
        TMorvenix& record = link_.Current[slot];
        if (record.Found != 1 || (chosen && !chosen(slot))) continue;
        TUploadResult upload;
        upload.Port = record.Port->Name();
        upload.Gone = link_.Gone[static_cast<size_t>(slot)];
        if (!upload.Gone) {
            EncodeUpload(record, Clock);
            upload.Bytes = record.LinkBuffer;
        }
        if (changes) upload.Changes = changes(upload.Port);
        result_.Uploads.push_back(upload);
        slots_.push_back(slot);
    }
    begun_ = true;
}

std::vector<std::string> TUploadRun::Start() {
    // Started first, so that a receiver that cannot be reached still ends the run.
    Limit.start();
    std::vector<std::string> failures;
    for (size_t i = 0; i < result_.Uploads.size(); ++i) {
        TUploadResult& upload = result_.Uploads[i];
        if (upload.Gone) continue;
        try {
            link_.SendUploadStart(link_.Current[slots_[i]]);
            upload.Started = true;
        } catch (const std::exception& e) {
            upload.Error = e.what();
            failures.push_back(upload.Port + ": " + upload.Error);
        }
    }
    return failures;
}

bool TUploadRun::Waiting() const {
    return (link_.PendingUploads > 0 && !limitReached_) || readBackRun_->Pending();
}

bool TUploadRun::ReadBackPending(int slot) const {
    return readBackRun_->Pending(slot);
}

int TUploadRun::Acknowledges() const {
    // The upload start and every byte but the last are acknowledged.
    int acknowledges = 0;
    for (const TUploadResult& upload : result_.Uploads)
        if (upload.Started) acknowledges += static_cast<int>(upload.Bytes.size());
    return acknowledges;
}

void TUploadRun::Wait(const std::function<void()>& afterEvents) {
    // Receive events send the upload bytes from in here, one per acknowledge, and
    // the read-backs follow each upload's end.
    while (Waiting()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (afterEvents) afterEvents();
    }
    Limit.stop();
    result_.UploadsOver = true;
    emit Progressed();
}

// An unplugged receiver acknowledges nothing more: its upload is over at once, not
// at the limit, and the others go on.
void TUploadRun::LineLost(int slot) {
    if (!begun_) return;
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i] != slot) continue;
        TUploadResult& upload = result_.Uploads[i];
        TMorvenix& record = link_.Current[slot];
        const bool uploading = upload.Started && record.Uploading == 1 && !limitReached_;
        if (uploading) {
            record.Uploading = 0;
            --link_.PendingUploads;
            upload.Lost = true;
            Tally();
        }
        readBackRun_->LineLost(slot);
        // The records first: the notice of the loss waits for its answer.
        emit Progressed();
        if (uploading) emit UploadLost(static_cast<int>(i));
    }
}

void TUploadRun::LimitTimer() {
    Limit.stop();
    // Every upload has ended: what is left are read-backs, bounded on their own.
    if (link_.PendingUploads <= 0) return;
    limitReached_ = true;
    result_.UploadsOver = true;
    emit Progressed();
    emit LimitPassed();
    link_.PendingUploads = 0;
}

const TSaveResult& TUploadRun::Tally() {
    for (size_t i = 0; i < result_.Uploads.size(); ++i) {
        TUploadResult& upload = result_.Uploads[i];
        const int slot = slots_[i];
        if (upload.Started)
            upload.Sent =
                static_cast<int>(upload.Bytes.size() - link_.Current[slot].LinkBuffer.size());
        if (!upload.Complete()) continue;
        if (ReadBackAfterUpload)
            readBackRun_->Fill(upload, slot);
        else
            upload.ReadBack = TReadBackOutcome::Off;
    }
    return result_;
}
