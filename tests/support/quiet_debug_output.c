/*
 * GoogleTest's printer hands every failure and skip to OutputDebugStringA
 * as well as to standard output, for a debugger's window. Wine implements
 * it by raising an exception and catching it itself, and under qemu-user
 * emulation of a 32-bit Wine (a machine whose kernel runs no 32-bit
 * programs) that ends the process ("wine client error: ... stack smashing
 * detected"). The Windows test programs carry this stand-in, which the
 * linker takes in place of kernel32's, so that a skipped or failed test is
 * reported as elsewhere. Nothing else in them calls it.
 */
#include <windows.h>

static void WINAPI drovelIgnoreDebugOutput(LPCSTR text) {
    (void)text;
}

#if defined(_WIN64)
#define DROVEL_IMPORT_NAME "__imp_OutputDebugStringA"
#else
#define DROVEL_IMPORT_NAME "__imp__OutputDebugStringA@4"
#endif
void(WINAPI* const drovelOutputDebugStringA)(LPCSTR) __asm__(DROVEL_IMPORT_NAME) =
    drovelIgnoreDebugOutput;
