// A library a host must refuse: it exports a function, but no DLLStart.

#if defined(_WIN32)
extern "C" __declspec(dllexport) int NotTheStart()
#else
extern "C" __attribute__((visibility("default"))) int NotTheStart()
#endif
{
    return 1;
}
