#include <fcntl.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <iostream>
#include <streambuf>

#include "app/standard_lines.hpp"
#include "app/standard_streams.hpp"

namespace orvane {
namespace {

int own_stderr = STDERR_FILENO;

void write_all(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(own_stderr, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere left to report to
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Unbuffered: every piece goes out at once, as std::cerr's always did.
class OwnStderrBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        write_all(&byte, 1);
        return c;
    }
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        write_all(data, static_cast<std::size_t>(size));
        return size;
    }
};

// Through orvane's own lines, in order with them: Qt tells the window's
// thread's messages on that thread, which must not wait for the output.
void forward_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit();
    standard_lines().err(
        {std::string_view(line.constData(), static_cast<std::size_t>(line.size()))});
    // Qt aborts the process after a fatal message: give it its moment.
    if (type == QtFatalMsg) drain_standard_lines(std::chrono::seconds{1});
}

// The lowest free descriptor is taken by open(), so filling 0, 1 and 2 in
// turn puts the null device exactly on the missing ones.
void open_missing_standard_descriptors() {
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
        const int null_device = open("/dev/null", O_RDWR);
        if (null_device >= 0 && null_device != descriptor) close(null_device);
    }
}

}  // namespace

void prepare_standard_streams() {
    open_missing_standard_descriptors();
    signal(SIGPIPE, SIG_IGN);
    const int duplicate = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (duplicate < 0) return;
    const int null_device = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_device < 0) {
        close(duplicate);
        return;
    }
    std::cerr.flush();
    own_stderr = duplicate;
    // Never destroyed: the standard streams flush std::cerr after every
    // static object of this program is gone.
    static auto* const buffer = new OwnStderrBuffer;
    std::cerr.rdbuf(buffer);
    qInstallMessageHandler(forward_qt_message);
    dup2(null_device, STDERR_FILENO);
    close(null_device);
}

void restore_standard_streams() {}

}  // namespace orvane
