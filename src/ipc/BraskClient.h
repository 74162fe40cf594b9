#pragma once
// The hook's end of the app's socket. Each call opens its own connection, sends one line,
// reads at most one line and closes. Nothing here throws.

#include <optional>
#include <string>
#include <variant>

#include "ipc/AskReply.h"
#include "ipc/AskRequest.h"
#include "model/JSONFile.h"

namespace brask::BraskClient {

enum class Failure {
    // No connection, the request could not be sent, or the socket belongs to another user.
    notRunning,
    // Sent, but no reply byte before the time-out or the end of the connection; or the app
    // did not take the whole request in the time.
    timedOut,
    // The request could not be encoded or the reply could not be read.
    badReply,
};

using AskResult = std::variant<AskReply, Failure>;

// Sends the request and waits for the reply, all within `wait` seconds of the call; reaching
// the app takes at most 1 second of that. A request longer than the app reads is cut to
// fit (see AskRequest::line). A connection not made in time is `notRunning`; a request the
// app does not take in time is `timedOut`.
AskResult ask(const AskRequest& request, const std::string& socketPath, double wait);

// True exactly when the app answered a ping with "pong" within 1 second.
bool ping(const std::string& socketPath);

// Sends an approval message ("list" or "resolve") and returns the app's answer object;
// absent on any failure, after 3 seconds, or when the answer is not an object.
std::optional<json> control(const json& message, const std::string& socketPath);

}  // namespace brask::BraskClient
