// The unit of a test whose sources are compiled in another test's unity batch (cmake/PelmarTesting.cmake):
// its target stays, so what a folder sets on it still names something, but it compiles nothing itself.
