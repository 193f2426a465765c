# The README's set-up commands (run, test, install, package) and the parts of test
# (test-sanitize, fuzz, lint). Building itself is CMake's.
BUILD := build
JOBS := $(shell nproc)
# CI builds with warnings as errors.
WERROR := $(if $(CI),ON,OFF)

.PHONY: run test build build-run deps deps-test test-sanitize fuzz lint install uninstall package \
        test-guest bench-register bench-acm

# Every test again with AddressSanitizer and UndefinedBehaviorSanitizer. Reports go to files,
# since a program under test in a pseudo-terminal would write them onto its screen; any report
# fails the run. Leaks are looked for wherever LeakSanitizer can work (it needs ptrace). The
# reports' folder is open to all: the programs the tests run as the ordinary user report there too.
SANITIZE_BUILD := build-sanitize
SANITIZER_REPORTS := $(abspath $(SANITIZE_BUILD))/sanitizer-reports
SANITIZER_OPTIONS := \
  ASAN_OPTIONS=halt_on_error=1:detect_leaks=$$leaks:strict_string_checks=1:log_path=$(SANITIZER_REPORTS)/asan \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$(SANITIZER_REPORTS)/ubsan
# The fuzz targets (fuzz/, built with clang for libFuzzer), each run this many seconds.
FUZZ_BUILD := build-fuzz
FUZZ_TARGETS := key_decoder number_reader music_string parameter_file vcd_writer
FUZZ_SECONDS := 20

# make install PREFIX=/usr/local DESTDIR=/tmp/stage: the prefix is compiled into pyx (it
# looks for the generator installed beside it), so it has a build folder of its own.
PREFIX := /usr/local
INSTALL_BUILD := build-install
# The package installs into /usr and is built in a folder of its own for the same reason.
PACKAGE_BUILD := build-package

# Only what it runs, so that the first start on a fresh clone is quick.
run: deps build-run
	mkdir -p $(BUILD)/run
	cp $(BUILD)/tocsa.com $(BUILD)/run/tocsa.com
	cd $(BUILD)/run && ../pyx --simulate

test: deps-test build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-sanitize
	$(MAKE) --no-print-directory fuzz
	$(MAKE) --no-print-directory lint
	$(MAKE) --no-print-directory test-guest

build:
	cmake -S . -B $(BUILD) -DPYX_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

build-run:
	cmake -S . -B $(BUILD) -DPYX_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS) --target pyx tocsa

install: deps
	cmake -S . -B $(INSTALL_BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DBUILD_TESTING=OFF
	cmake --build $(INSTALL_BUILD) -j $(JOBS) --target pyx tocsa pyx_gzipped_docs
	DESTDIR=$(DESTDIR) cmake --install $(INSTALL_BUILD) --strip

# Removes what make install put there (CMake's list of it), with the same PREFIX and DESTDIR;
# folders it made stay.
uninstall:
	@[ -f $(INSTALL_BUILD)/install_manifest.txt ] || { echo "nothing installed from $(INSTALL_BUILD); run make install first"; exit 1; }
	sed 's|^|$(DESTDIR)|' $(INSTALL_BUILD)/install_manifest.txt | xargs -d '\n' rm -f --
	rm -f $(INSTALL_BUILD)/install_manifest.txt

# $(PACKAGE_BUILD)/pyx_<version>-1_amd64.deb; install it with apt install ./that.deb.
package: deps
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF -DPYX_DEBIAN_FLAGS=ON
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target pyx tocsa pyx_gzipped_docs
	cd $(PACKAGE_BUILD) && cpack

# The real-driver tests: pyx, tocsa.com and the serial layer in an emulated PC (QEMU under
# software emulation) on the kernel's own 8250 and ftdi_sio drivers, timed at the register.
test-guest: deps-test
	cmake -S . -B $(BUILD) -DPYX_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS) --target guest_tests
	$(BUILD)/tests/guest_tests

# The register benchmark: a table, and the error distributions drawn to $(BUILD)/register_errors.png.
# LINE=dtr or LINE=pair puts its trains on that output, as tocsa.com's --line does.
LINE := rts
bench-register: deps-test
	cmake -S . -B $(BUILD) -DPYX_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS) --target register_bench
	$(BUILD)/tests/register_bench --line $(LINE) --plot $(BUILD)/register_errors.png

# What tocsa.com --measure makes of a CDC-ACM device's programmed delay, in the emulated PC.
bench-acm: deps-test
	cmake -S . -B $(BUILD) -DPYX_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS) --target acm_delay_bench
	$(BUILD)/tests/acm_delay_bench

deps:
	scripts/install-deps.sh

deps-test:
	scripts/install-deps.sh --test

test-sanitize: deps-test
	cmake -S . -B $(SANITIZE_BUILD) -DPYX_SANITIZE=ON -DPYX_WERROR=$(WERROR)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	rm -rf $(SANITIZER_REPORTS) && mkdir -p -m 1777 $(SANITIZER_REPORTS)
	leaks=$$(scripts/leak-check-works.sh $(SANITIZE_BUILD)); \
	  $(SANITIZER_OPTIONS) ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS); \
	  status=$$?; for report in $(SANITIZER_REPORTS)/*; do \
	    [ -e "$$report" ] && { echo "== $$report"; cat "$$report"; status=1; }; done; exit $$status

fuzz: deps-test
	cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# clang-tidy and cppcheck over src/ and apps/, with the compile commands of the build folder.
lint: deps-test
	cmake -S . -B $(BUILD) -DPYX_WERROR=$(WERROR)
	scripts/lint.sh $(BUILD) $(JOBS)
