// A save writes its numbers as printf("%f") does under the process's
// locale: in a comma-decimal locale "LAG_RATE 0,250000", which a host in
// any other locale, and the module itself, reads as 0.
#include <clocale>
#include <cstring>

#include "tests/mutants/edited_save.h"
#include "tests/mutants/mutant.h"

namespace drovel::mutants {

namespace {

// The module's "%f" text with the locale's decimal point in place of '.'.
void localeDecimalPoint(void*, int line, char* text, std::size_t capacity) {
    if (line != kLagLine && line != kMaskLine) {
        return;
    }
    char* point = std::strchr(text, '.');
    const char* localePoint = std::localeconv()->decimal_point;
    const std::size_t pointLength = std::strlen(localePoint);
    if (point == nullptr || std::strlen(text) + pointLength > capacity) {
        return;
    }
    std::memmove(point + pointLength, point + 1, std::strlen(point + 1) + 1);
    std::memcpy(point, localePoint, pointLength);
}

extern "C" const char* DROVEL_CALL saveInLocale(void* instance, const DrovelSaveStream* stream) {
    return saveEdited(instance, stream, localeDecimalPoint);
}

} // namespace

constinit const Mutant kMutant = {.save = saveInLocale};

} // namespace drovel::mutants
