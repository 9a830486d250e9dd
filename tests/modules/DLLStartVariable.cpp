// A library a host must refuse: its DLLStart is a variable, so calling it would jump into data.

extern "C" {
#if defined(_WIN32)
__declspec(dllexport) int DLLStart = 1;
#else
__attribute__((visibility("default"))) int DLLStart = 1;
#endif
}
