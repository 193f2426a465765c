# The two set-up commands of the README. Everything else is CMake's.
BUILD := build
JOBS := $(shell nproc)
# CI builds with warnings as errors.
WERROR := $(if $(CI),ON,OFF)

.PHONY: run test build deps deps-test

run: deps build
	mkdir -p $(BUILD)/run
	cp $(BUILD)/tocsa.com $(BUILD)/run/tocsa.com
	cd $(BUILD)/run && ../pyx --simulate

test: deps-test build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

build:
	cmake -S . -B $(BUILD) -DPYX_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

deps:
	scripts/install-deps.sh

deps-test:
	scripts/install-deps.sh --test
