#include "png/generic_png_reader.h"
