// Linked into every program of the sanitizer build: libraries stay mapped
// until the process ends, so that LeakSanitizer can still name the library
// of a leaked block at exit. Qt unloads its plug-ins (and with them the X11
// and GL libraries they pulled in) before the leak check runs; the report
// then only says "<unknown module>", which no suppression can match.
// Nothing else changes: a library closed here simply stays loaded.
extern "C" int dlclose(void *)
{
    return 0;
}
