# Two entry points for a fresh Debian 12 machine:
#   make run [FILE=path.pdf]   install what is missing, build, start the editor
#   make test                  install what is missing, build, run every test
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test build configure deps bench clean

deps:
	scripts/setup-deps $(CURDIR)/build/engine

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then \
	  cmake -S . -B $(BUILD) -G Ninja -DPELMAR_ENGINE_DIR=$(CURDIR)/build/engine $(CMAKE_FLAGS); fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/pelmar_editor $(if $(FILE),"$(FILE)",)

test: build
	scripts/with-keyring ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD)/bench/*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD)
