// Linked into every test program of a sanitizer build.

// QtPdf keeps a few objects of its background document loader until the
// process ends; they are Qt's, not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Pdf.so\n";
}
