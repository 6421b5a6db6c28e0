#include "keyframes/describe_keyframes.hpp"
