// The floor for start-up and memory: a bare PortAudio enumeration, then a
// bare Qt window.
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <QApplication>
#include <QWidget>

namespace {
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_jack(const char*) {}
}  // namespace

int main(int argc, char** argv) {
    // Set before Pa_Initialize, whose device probing makes both libraries report.
    snd_lib_error_set_handler(quiet_alsa);
    jack_set_error_function(quiet_jack);
    jack_set_info_function(quiet_jack);
    if (Pa_Initialize() != paNoError) return 1;
    int inputs = 0;
    // A negative count, PortAudio's error result, skips the loop and leaves inputs at 0.
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        if (Pa_GetDeviceInfo(i)->maxInputChannels > 0) ++inputs;
    }
    // PortAudio is down before Qt starts, so the two never run together; the title keeps only the
    // count.
    Pa_Terminate();

    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QString("floor %1").arg(inputs));
    window.resize(390, 28);
    window.show();
    return QApplication::exec();
}
