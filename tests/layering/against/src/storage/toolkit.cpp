// A storage source that includes the window toolkit: the layering test must refuse it.
#include <gtk/gtk.h>

#include "model/rule.hpp"
