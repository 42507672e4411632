// The window's figures; filled in with the window.
#include "bench/figuras.h"

namespace velmora {

void agregarFigurasVentana(std::vector<std::pair<std::string, std::function<void()>>>&, int,
                           char**) {}

}  // namespace velmora
