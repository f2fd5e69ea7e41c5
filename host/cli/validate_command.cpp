#include "host/cli/commands.h"
namespace drovel::cli {
int validateModule(const ValidateOptions&) { return 1; }
}
