// A second start brings the running instance's window to the front, as desktop
// programs do, instead of a box that only says it runs: the instance that holds
// the lock listens on a local socket, and a later start asks it there.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TInstanceChannel : public QObject {
    Q_OBJECT
public:
    // Listens under name, which only the lock's holder may use: a socket left by an
    // instance that ended without tidying up is replaced. Each request runs raise.
    TInstanceChannel(const QString& name, std::function<void()> raise);
    ~TInstanceChannel() override;
    bool Listening() const;

    enum TAnswer { Raised, NoAnswer, Ended };
    // Asks the instance listening under name to bring its window to the front:
    // Raised once it has said it did, NoAnswer where none answers within timeoutMs,
    // connecting included (an instance that is stopped answers nothing), Ended when
    // `ending` (a descriptor, -1 for none) becomes readable first: a request to end
    // this start, which waits for nothing else meanwhile.
    static TAnswer AskToRaise(const QString& name, int timeoutMs = 5000, std::intptr_t ending = -1);

    // What is said on the channel, a line each way.
    static constexpr char Request[] = "raise\n";
    static constexpr char Done[] = "raised\n";

private:
    struct TListener;  // the system's listening end and the peers it took
    std::unique_ptr<TListener> listener_;
    std::function<void()> raise_;
};

class TInstanceLock;

// The channel's name: a socket beside the instance lock, where it was taken or is
// held (a pipe of the session's on Windows); empty where there is none.
std::string InstanceChannelName(const TInstanceLock& lock);
