// Linked into sanitizer builds only. ALSA unloads its plugin modules when a
// device closes; a leak inside one then has no module name to be recognised
// by in a report or a suppression. Keeping every module loaded keeps names.
extern "C" int dlclose(void*) {
    return 0;
}
