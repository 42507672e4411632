#include "engine/interprete.h"

#include <gtest/gtest.h>

#include "engine/banco_prueba.h"

namespace velmora {
namespace {

}  // namespace
}  // namespace velmora
