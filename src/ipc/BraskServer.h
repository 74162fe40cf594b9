#pragma once
// The app's end of the local socket: listens on the socket file, serves only processes of
// the same user, answers pings itself, passes approval messages to the app's control
// handler and hands each ask to the app's ask handler. The hook never runs one.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "ipc/AskReply.h"
#include "ipc/AskRequest.h"
#include "model/JSONFile.h"
#include "platform/Socket.h"

namespace brask {

class BraskServer : public std::enable_shared_from_this<BraskServer> {
    struct Passkey {};

public:
    // Only the first call counts; it may come from any thread, at any time, or never.
    using ReplyFunction = std::function<void(const AskReply&)>;
    // May run on several connection threads at once.
    using AskHandler = std::function<void(const AskRequest&, ReplyFunction)>;
    // Given the whole "list" or "resolve" message, returns the object to send back.
    using ControlHandler = std::function<json(const json&)>;

    // A failed start. Codes: 1 the path has no socket address, 2 no socket, 3 binding failed
    // or a live server already listens there (the description is the system's text for
    // the error), 4 listening failed.
    class Error : public std::exception {
    public:
        static constexpr std::string_view domain = "BraskServer";
        Error(int code, std::optional<std::string> description);
        int code() const { return code_; }
        const std::optional<std::string>& description() const { return description_; }
        const char* what() const noexcept override { return message_.c_str(); }

    private:
        int code_;
        std::optional<std::string> description_;
        std::string message_;
    };

    // The accept thread's full name. The kernel keeps only its first 15 characters, so
    // this is where the whole name can be read.
    static std::string threadName();

    // A server for the socket file at the path; nothing is opened yet. The accept thread
    // keeps the server alive while it runs, so servers only live in shared pointers.
    static std::shared_ptr<BraskServer> create(std::string path, AskHandler handler);
    BraskServer(Passkey, std::string path, AskHandler handler);
    ~BraskServer();
    BraskServer(const BraskServer&) = delete;
    BraskServer& operator=(const BraskServer&) = delete;

    const std::string& path() const { return path_; }

    // Opens the socket and starts serving; throws Error. Does nothing while listening. A
    // stale socket file at the path is replaced; one that a live server listens on gives
    // code 3 (address in use), and so does an empty path (no such file).
    void start();
    // Stops accepting, waits for the accept thread and removes the socket file if it is
    // still the one this server made. Connections being served finish on their own. Never
    // fails.
    void stop();

    // A handler set here reaches connections accepted from then on.
    void setControl(std::optional<ControlHandler> control);
    std::optional<ControlHandler> control() const;

private:
    void acceptLoop();
    // Serves one accepted connection on its own thread and closes it.
    static void serve(int connection, const AskHandler& handler, const std::optional<ControlHandler>& control);
    static void answer(int connection, const AskHandler& handler, const std::optional<ControlHandler>& control);

    const std::string path_;
    const AskHandler handler_;
    mutable std::mutex controlLock_;
    std::optional<ControlHandler> control_;
    std::atomic<int> listenFD_{-1};
    std::atomic<bool> running_{false};
    // Serialises start and stop with each other.
    std::mutex lifecycleLock_;
    // The socket file this server made, while it may still be there.
    std::optional<platform::FileIdentity> socketFile_;
    std::thread acceptThread_;
};

}  // namespace brask
