// The line on the system's own calls. Each open line has a thread that reads and
// writes it with overlapped I/O and tells the port, through the port's event
// loop, that bytes came in. It waits for bytes with a read, not for line events:
// Wine gives up on WaitCommEvent on a pseudo-terminal, which Qt's serial port
// relies on, and ignores the read time-outs that make a read return with the
// first byte. A read of one byte, then of what the driver holds by then, works
// there and on Windows alike.
#define NOMINMAX
#include <windows.h>

#include <QObject>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "serialline.h"
#include "serialos.h"

namespace {

// The most one read takes from the driver.
constexpr DWORD ReadChunk = 4096;
// A read that ends with nothing, which no driver should do without read time-outs,
// is started again only after this pause: a line that keeps doing it must not hold
// a processor.
constexpr DWORD EmptyReadPauseMs = 10;
// How long a fetch waits for the line's thread to take what the driver holds.
constexpr auto FetchWait = std::chrono::milliseconds(50);

// What GetCommState says of a device that is no communications port: Wine for
// /dev/null behind a COM name ("invalid handle"), Windows for a device of another
// kind. An operator is better told what the device is than that.
int NotCommPortCode(DWORD error) {
    switch (error) {
        case ERROR_INVALID_HANDLE:
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
            return SerialOs::NotSerialCode;
        default:
            return static_cast<int>(error);
    }
}

// One open of the line: the handle, its thread and what they share.
struct TSession {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE wake = nullptr;  // the port asked something of the thread
    std::thread thread;

    std::mutex mutex;
    std::condition_variable changed;  // read, written or failed
    std::string input;                // read, not yet taken
    unsigned long long received = 0;  // bytes read since the open
    bool untold = false;              // read since the port was last told
    bool posted = false;              // a notification is on its way to the port
    std::string output;               // handed over, not yet to the system
    size_t writing = 0;               // with the system, the write not yet done
    bool purge = false;               // to drop what was received, before any further write
    bool stop = false;
    bool failed = false;
    int failure = 0;
    bool lostTold = false;

    void Post(const std::function<void()>& post) {
        if (posted) return;
        posted = true;
        post();
    }
};

// The thread of one open line, until the port closes it or it fails.
void Serve(TSession& s, const std::function<void()>& post) {
    OVERLAPPED readIo{}, writeIo{};
    readIo.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    writeIo.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::string chunk(ReadChunk, '\0');
    std::string sending;  // the write under way, from its first byte not yet done
    bool reading = false, writing = false, failed = false;
    ULONGLONG readAgainAt = 0;

    const auto fail = [&](DWORD error) {
        failed = true;
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.failed) return;  // the first failure says why
        s.failed = true;
        s.failure = static_cast<int>(error);
        s.changed.notify_all();
        s.Post(post);
    };

    for (;;) {
        bool purge = false;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.stop) break;
            purge = s.purge;
            // Not before a discard asked for first: the answer to what goes out
            // next must not be dropped with what came before.
            if (!purge && !writing && sending.empty() && !s.output.empty()) {
                sending.swap(s.output);
                s.writing = sending.size();
            }
        }
        if (purge && !failed) {
            // What the read under way holds came before the discard.
            if (reading) {
                DWORD ignored = 0;
                CancelIoEx(s.handle, &readIo);
                GetOverlappedResult(s.handle, &readIo, &ignored, TRUE);
                reading = false;
            }
            PurgeComm(s.handle, PURGE_RXCLEAR);
            std::lock_guard<std::mutex> lock(s.mutex);
            s.input.clear();
            s.untold = false;
            s.purge = false;
            continue;
        }
        if (!failed && !reading && GetTickCount64() >= readAgainAt) {
            // One byte is waited for; what the driver holds already is read at once.
            DWORD errors = 0;
            COMSTAT status{};
            DWORD want = 1;
            if (ClearCommError(s.handle, &errors, &status) && status.cbInQue > 0)
                want = std::min(status.cbInQue, ReadChunk);
            ResetEvent(readIo.hEvent);
            if (ReadFile(s.handle, chunk.data(), want, nullptr, &readIo) ||
                GetLastError() == ERROR_IO_PENDING) {
                reading = true;  // done or not, the event tells
            } else {
                fail(GetLastError());
            }
        }
        if (!failed && !writing && !sending.empty()) {
            ResetEvent(writeIo.hEvent);
            if (WriteFile(s.handle, sending.data(), static_cast<DWORD>(sending.size()), nullptr,
                          &writeIo) ||
                GetLastError() == ERROR_IO_PENDING) {
                writing = true;
            } else {
                fail(GetLastError());
            }
        }

        HANDLE waits[3] = {s.wake};
        DWORD count = 1;
        if (reading) waits[count++] = readIo.hEvent;
        if (writing) waits[count++] = writeIo.hEvent;
        DWORD timeout = INFINITE;
        if (!failed && !reading) {
            const ULONGLONG now = GetTickCount64();
            timeout = readAgainAt > now ? static_cast<DWORD>(readAgainAt - now) : 0;
        }
        WaitForMultipleObjects(count, waits, FALSE, timeout);

        if (reading && WaitForSingleObject(readIo.hEvent, 0) == WAIT_OBJECT_0) {
            reading = false;
            DWORD got = 0;
            if (!GetOverlappedResult(s.handle, &readIo, &got, FALSE)) {
                // Also an abort the port did not ask for: a driver ends the reads
                // of a device that is removed that way.
                fail(GetLastError());
            } else if (got == 0) {
                readAgainAt = GetTickCount64() + EmptyReadPauseMs;
            } else {
                std::lock_guard<std::mutex> lock(s.mutex);
                if (!s.purge) {
                    s.input.append(chunk.data(), got);
                    s.received += got;
                    s.untold = true;
                    s.Post(post);
                }
                s.changed.notify_all();
            }
        }
        if (writing && WaitForSingleObject(writeIo.hEvent, 0) == WAIT_OBJECT_0) {
            writing = false;
            DWORD written = 0;
            if (!GetOverlappedResult(s.handle, &writeIo, &written, FALSE)) {
                fail(GetLastError());
            } else {
                sending.erase(0, written);
                std::lock_guard<std::mutex> lock(s.mutex);
                s.writing = sending.size();
                s.changed.notify_all();
            }
        }
    }

    if (reading || writing) CancelIoEx(s.handle, nullptr);
    DWORD ignored = 0;
    if (reading) GetOverlappedResult(s.handle, &readIo, &ignored, TRUE);
    if (writing) GetOverlappedResult(s.handle, &writeIo, &ignored, TRUE);
    CloseHandle(readIo.hEvent);
    CloseHandle(writeIo.hEvent);
}

}  // namespace

struct TSerialLine::TState {
    QObject* owner = nullptr;
    TListener listener;
    std::shared_ptr<TSession> session;
    bool muted = false;

    // Tells the port what the thread left for it; `posted` for the thread's own
    // notification, which may come after the session it was sent for.
    void Tell(const std::shared_ptr<TSession>& from, bool posted) {
        if (!from || from != session) return;
        bool bytes = false, lost = false;
        {
            std::lock_guard<std::mutex> lock(from->mutex);
            if (posted) from->posted = false;
            bytes = from->untold;
            from->untold = false;
            lost = from->failed && !from->lostTold;
            if (lost) from->lostTold = true;
        }
        if (muted) return;
        if (bytes && listener.BytesIn) listener.BytesIn();
        // The port's handler may have closed the line meanwhile.
        if (lost && from == session && !muted && listener.Lost) listener.Lost();
    }
};

TSerialLine::TSerialLine(QObject* owner, TListener listener) : state_(new TState) {
    state_->owner = owner;
    state_->listener = std::move(listener);
}

TSerialLine::~TSerialLine() {
    Close();
}

void TSerialLine::Open(const std::string& device, TBaudRate baud) {
    const std::wstring path(device.begin(), device.end());
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    // A port in use is ERROR_ACCESS_DENIED, one that is not there ERROR_FILE_NOT_FOUND.
    if (handle == INVALID_HANDLE_VALUE)
        throw ESerialError(SerialOperation::Open, static_cast<int>(GetLastError()));
    const auto refuse = [handle](int code) {
        CloseHandle(handle);
        throw ESerialError(SerialOperation::Open, code);
    };

    DCB line{};
    line.DCBlength = sizeof line;
    if (!GetCommState(handle, &line)) refuse(NotCommPortCode(GetLastError()));
    line.BaudRate = static_cast<DWORD>(baud);
    line.ByteSize = 8;
    line.Parity = NOPARITY;
    line.StopBits = ONESTOPBIT;
    line.fBinary = TRUE;
    line.fParity = FALSE;
    line.fOutxCtsFlow = FALSE;
    line.fOutxDsrFlow = FALSE;
    line.fDtrControl = DTR_CONTROL_ENABLE;
    line.fDsrSensitivity = FALSE;
    line.fOutX = FALSE;
    line.fInX = FALSE;
    line.fErrorChar = FALSE;
    line.fNull = FALSE;
    line.fRtsControl = RTS_CONTROL_DISABLE;
    line.fAbortOnError = FALSE;  // a framing error must not end the reads
    if (!SetCommState(handle, &line)) refuse(static_cast<int>(GetLastError()));
    // No time-outs: a read ends when it has all it asked for, which the thread
    // asks for only as far as the driver holds bytes.
    COMMTIMEOUTS timeouts{};
    if (!SetCommTimeouts(handle, &timeouts)) refuse(static_cast<int>(GetLastError()));

    auto session = std::make_shared<TSession>();
    session->handle = handle;
    session->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!session->wake) refuse(static_cast<int>(GetLastError()));
    TState* state = state_.get();
    const std::weak_ptr<TSession> weak = session;
    std::function<void()> post = [state, weak] {
        QMetaObject::invokeMethod(
            state->owner,
            [state, weak] {
                // The session lives only as long as its line.
                if (const std::shared_ptr<TSession> session = weak.lock())
                    state->Tell(session, true);
            },
            Qt::QueuedConnection);
    };
    session->thread = std::thread(Serve, std::ref(*session), std::move(post));
    state_->session = std::move(session);
    state_->muted = false;
}

void TSerialLine::Close() {
    const std::shared_ptr<TSession> session = std::move(state_->session);
    if (!session) return;
    {
        std::lock_guard<std::mutex> lock(session->mutex);
        session->stop = true;
    }
    SetEvent(session->wake);
    session->thread.join();
    CloseHandle(session->handle);
    CloseHandle(session->wake);
}

bool TSerialLine::IsOpen() const {
    return state_->session != nullptr;
}

qintptr TSerialLine::Handle() const {
    const HANDLE handle = state_->session ? state_->session->handle : INVALID_HANDLE_VALUE;
    return reinterpret_cast<qintptr>(handle);
}

void TSerialLine::Mute() {
    state_->muted = true;
}

void TSerialLine::Write(uint8_t byte) {
    TSession* s = state_->session.get();
    if (!s) throw ESerialError(SerialOperation::Transmit, SerialOs::BadHandleCode);
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        if (s->failed) throw ESerialError(SerialOperation::Transmit, s->failure);
        s->output.push_back(static_cast<char>(byte));
    }
    SetEvent(s->wake);
}

long long TSerialLine::Unsent() const {
    TSession* s = state_->session.get();
    if (!s) return 0;
    std::lock_guard<std::mutex> lock(s->mutex);
    return static_cast<long long>(s->output.size() + s->writing);
}

void TSerialLine::Flush(std::chrono::milliseconds bound) {
    TSession* s = state_->session.get();
    if (!s) return;
    std::unique_lock<std::mutex> lock(s->mutex);
    s->changed.wait_for(lock, bound,
                        [s] { return s->failed || (s->output.empty() && s->writing == 0); });
}

long long TSerialLine::Available() const {
    TSession* s = state_->session.get();
    if (!s) return 0;
    std::lock_guard<std::mutex> lock(s->mutex);
    return static_cast<long long>(s->input.size());
}

std::string TSerialLine::Read(long long count) {
    TSession* s = state_->session.get();
    if (!s || count <= 0) return {};
    std::lock_guard<std::mutex> lock(s->mutex);
    const size_t taken = std::min(static_cast<size_t>(count), s->input.size());
    std::string bytes = s->input.substr(0, taken);
    s->input.erase(0, taken);
    return bytes;
}

void TSerialLine::Drop() {
    TSession* s = state_->session.get();
    if (!s) return;
    std::lock_guard<std::mutex> lock(s->mutex);
    s->input.clear();
}

void TSerialLine::DiscardInput() {
    TSession* s = state_->session.get();
    if (!s) return;
    {
        // The thread empties the driver before it writes anything handed over after this.
        std::lock_guard<std::mutex> lock(s->mutex);
        s->input.clear();
        s->untold = false;
        s->purge = true;
    }
    SetEvent(s->wake);
}

std::vector<TLineState> TSerialLine::LookAt(const std::vector<TSerialLine*>& lines) {
    std::vector<TLineState> states;
    states.reserve(lines.size());
    for (const TSerialLine* line : lines) {
        TSession* s = line->state_->session.get();
        TLineState state = TLineState::Quiet;
        if (s) {
            std::unique_lock<std::mutex> lock(s->mutex);
            if (s->failed) {
                state = TLineState::HungUp;
            } else if (s->untold) {
                state = TLineState::Waiting;
            } else {
                lock.unlock();
                DWORD errors = 0;
                COMSTAT status{};
                if (ClearCommError(s->handle, &errors, &status) && status.cbInQue > 0)
                    state = TLineState::Waiting;
            }
        }
        states.push_back(state);
    }
    return states;
}

void TSerialLine::Fetch() {
    const std::shared_ptr<TSession> session = state_->session;
    if (!session) return;
    // What the driver holds is the thread's in a moment: it reads as soon as a byte is there.
    DWORD errors = 0;
    COMSTAT status{};
    if (ClearCommError(session->handle, &errors, &status) && status.cbInQue > 0) {
        std::unique_lock<std::mutex> lock(session->mutex);
        const unsigned long long target = session->received + status.cbInQue;
        session->changed.wait_for(lock, FetchWait, [&] {
            return session->received >= target || session->failed || session->purge;
        });
    }
    state_->Tell(session, false);
}
