#include "tests/mutants/edited_save.h"

#include <algorithm>
#include <cstring>

#include "plugin/module/callbacks.h"

namespace drovel::mutants {

namespace {

// Of the save in progress.
const DrovelSaveStream* hostStream = nullptr;
void* savedInstance = nullptr;
LineEdit activeEdit = nullptr;
int lineNumber = 0;

// Longer than any line of the module's, and than the longest name.
constexpr std::size_t kLineRoom = 512;

extern "C" void DROVEL_CALL writeEdited(void*, const char* text, int32_t length) {
    char line[kLineRoom] = {};
    if (length > 0) {
        const std::size_t copied =
            std::min<std::size_t>(static_cast<std::size_t>(length), kLineRoom - 1);
        std::memcpy(line, text, copied);
    }
    activeEdit(savedInstance, ++lineNumber, line, kLineRoom);
    // The length is measured again, since the edit may have changed it: "none" goes out as 5
    // bytes, its NUL included.
    hostStream->write(hostStream->data, line, static_cast<int32_t>(std::strlen(line) + 1));
}

} // namespace

const char* saveEdited(void* instance, const DrovelSaveStream* stream, LineEdit edit) {
    if (stream == nullptr || stream->write == nullptr) {
        return drovelSaveInstance(instance, stream);
    }
    hostStream = stream;
    savedInstance = instance;
    activeEdit = edit;
    lineNumber = 0;
    DrovelSaveStream edited = *stream;
    edited.write = writeEdited;
    return drovelSaveInstance(instance, &edited);
}

} // namespace drovel::mutants
