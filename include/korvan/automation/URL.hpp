// The old name of <korvan/URL.hpp>, from the 1.0 install: kept so that code including it builds.
#pragma once
#include <korvan/URL.hpp>
