#include "host/cli/commands.h"
namespace drovel::cli {
int runPanel(const PanelOptions&) { return 1; }
}
