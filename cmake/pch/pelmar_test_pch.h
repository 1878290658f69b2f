// The tests' precompiled header: the libraries' one and the whole of QtCore, which QtTest's umbrella header (in
// nearly every test) includes anyway.
#pragma once

#include "pelmar_pch.h"

#include <QtCore/QtCore>
