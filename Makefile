# Two entry points for a fresh Debian 12 machine:
#   make run [FILE=path.pdf]   install what is missing, build, start the editor
#   make test                  install what is missing, build, run every test
# and one for CI:
#   make test-sanitize         every test again in an AddressSanitizer + UBSan build of its own (build-asan)
BUILD ?= build
SANITIZE_BUILD ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test test-sanitize build configure deps bench clean

deps:
	scripts/setup-deps $(CURDIR)/build/engine

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then \
	  cmake -S . -B $(BUILD) -G Ninja -DPELMAR_ENGINE_DIR=$(CURDIR)/build/engine $(CMAKE_FLAGS); fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/pelmar_editor $(if $(FILE),"$(FILE)",)

# A failing test's own output can run to thousands of lines; its failure lines are repeated at the very end.
FAILURES = { grep -h -B1 -A2 -E '^(FAIL!|XPASS|QFATAL)' $(1)/Testing/Temporary/LastTest*.log | tail -n 60; exit 1; }

test: build
	scripts/with-keyring ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) || $(call FAILURES,$(BUILD))

# Any report fails the test that caused it. Leak checking is off: Qt, fontconfig and the embedded interpreter keep
# process-lifetime allocations that are not faults; use-after-free, overflows and undefined behaviour are the aim.
SANITIZE_OPTIONS = ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=0 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

test-sanitize: deps
	@if [ ! -f $(SANITIZE_BUILD)/build.ninja ]; then \
	  cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DPELMAR_ENGINE_DIR=$(CURDIR)/build/engine -DPELMAR_SANITIZE=ON \
	    -DPELMAR_BUILD_BENCH=OFF $(CMAKE_FLAGS); fi
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	$(SANITIZE_OPTIONS) scripts/with-keyring ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS) \
	  || $(call FAILURES,$(SANITIZE_BUILD))

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/bench/*; do [ -f "$$b" ] || continue; echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
