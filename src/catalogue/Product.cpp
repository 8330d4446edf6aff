/*
 * Defines the program-wide product, initially empty apart from the default Tolerance.
 */
#include "Product.h"

TProduct CurrentProduct;
