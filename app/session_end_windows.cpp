#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>

#include "app/process_end.hpp"
#include "app/session_end.hpp"
#include "app/standard_streams.hpp"

namespace orvane {
namespace {

// Sees every message to orvane's windows before Qt's own handling does.
class SessionEndFilter final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override {
        // Sent messages come only through the window procedure, as this type.
        if (type != "windows_generic_MSG") return false;
        const MSG& sent = *static_cast<const MSG*>(message);
        if (sent.message == WM_QUERYENDSESSION) {
            // Nothing to save: the session may end. Answered here, not by Qt,
            // whose answer to a logoff first flushes every C stream, which
            // waits for a stream's lock that a worker holds while its write
            // waits for a paused console.
            *result = TRUE;
            return true;
        }
        if (sent.message == WM_ENDSESSION && sent.wParam != FALSE) {
            // Windows ends the process once the message is answered, by then
            // from under a worker that may be in the middle of an audio call;
            // so it ends here, as a console event ends it, and with the same
            // status: a parent tells the session's end from the user's close
            // (status 0) by it, whichever way Windows delivered the end.
            restore_standard_streams();
            end_process_at_once(static_cast<int>(STATUS_CONTROL_C_EXIT));
        }
        // A session end called off (wParam FALSE) changes nothing.
        return false;
    }
};

}  // namespace

void end_with_the_session() {
    // Never destroyed: the event dispatcher calls it for as long as the process lives.
    QCoreApplication::instance()->installNativeEventFilter(new SessionEndFilter);
}

}  // namespace orvane
