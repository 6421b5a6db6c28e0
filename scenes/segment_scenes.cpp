#include "scenes/segment_scenes.hpp"
