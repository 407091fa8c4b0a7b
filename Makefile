# The two commands of the README: `make run` and `make test`.
BUILD ?= build
# `make run` opens the window; ARGS=--print shows the table without one.
ARGS ?=
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test test-tsan test-asan load bench reliability fuzz screenshots install package \
  test-package deps configure build clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD)/bin && ./linkmonitor $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The tests where threads meet, built and run under ThreadSanitizer: the
# table, the fetch client, the workers (hostile sites included), shutdown, the
# load test, and the window's worker feedback (workers hand status texts and
# message boxes to the window's thread).
TSAN_BUILD ?= build-tsan
TSAN_TESTS = test_table test_net test_checks test_history test_shutdown load_update_all
TSAN_UI_TESTS = WorkerFeedbackTest.*:UpdateButtonsTest.UpdateSelectedWithoutAFocusCell*:*DeleteDuringUpdateTest.*
test-tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DLM_SANITIZE=thread $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS) test_ui
	cd $(TSAN_BUILD) && \
	  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" && \
	  for t in $(TSAN_TESTS); do ./bin/$$t || exit 1; done && \
	  QT_QPA_PLATFORM=offscreen ./bin/test_ui --gtest_filter='$(TSAN_UI_TESTS)'

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer; any
# report fails the run.
ASAN_BUILD ?= build-asan
test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DLM_SANITIZE=address $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && \
	  ASAN_OPTIONS="detect_leaks=1 check_initialization_order=1 strict_init_order=1 detect_stack_use_after_return=1" \
	  UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
	  ctest --output-on-failure -j $(JOBS)

# The load test for longer: LOAD_ROUNDS rounds of eight update-all workers
# over 200 partner rows.
LOAD_ROUNDS ?= 10
load: build
	$(BUILD)/bin/load_update_all --rows 200 --workers 8 --rounds $(LOAD_ROUNDS)

bench: deps
	@cmake -S . -B $(BUILD) -G Ninja -DLM_BUILD_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && for b in bin/bench_*; do echo "== $$b"; ./$$b || true; done

# 1,000 kills of a process that is saving the table; prints the figures.
reliability: build
	$(BUILD)/bin/reliability_kill_saves 1000

# The table file reader, the text operations, the settings files' readers and
# the page reading under libFuzzer, FUZZ_SECONDS each.
FUZZ_SECONDS ?= 600
fuzz: deps
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DLM_FUZZ=ON -DLM_BUILD_TESTS=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzz_table_file fuzz_text fuzz_settings_files \
	  fuzz_monitor_settings \
	  fuzz_page_reading
	@for t in table_file text settings_files monitor_settings page_reading; do \
	  mkdir -p build-fuzz/corpus/$$t && \
	  echo "== fuzz_$$t for $(FUZZ_SECONDS) s" && \
	  (cd build-fuzz && bin/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    corpus/$$t ../tests/fuzz/corpus/$$t > fuzz_$$t.log 2>&1); rc=$$?; \
	  grep -E 'stat::(number_of_executed_units|peak_rss_mb)|ERROR|^Done' build-fuzz/fuzz_$$t.log; \
	  [ $$rc -eq 0 ] || { echo "fuzz_$$t failed: build-fuzz/fuzz_$$t.log"; exit 1; }; \
	done

# CMake's install rules: the program, its menu entry, icon, software-centre
# entry and manual page under PREFIX (DESTDIR=... stages them elsewhere). The
# prefix is compiled in: run from PREFIX/bin, the program keeps its data in
# the user's data folder.
PREFIX ?= /usr/local
install: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target linkmonitor manual
	DESTDIR=$(DESTDIR) cmake --install $(BUILD)

# The Debian package $(BUILD)/linkmonitor_<version>_<arch>.deb, for /usr.
package: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_INSTALL_PREFIX=/usr $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target linkmonitor manual
	cd $(BUILD) && cpack -G DEB

# Builds the package, unpacks it into a throwaway root, checks its files,
# validators and dependencies, and runs the unpacked program with a fresh HOME.
test-package: package
	scripts/test-package $(BUILD)

# Pictures of the windows in docs/screenshots, taken under Xvfb.
screenshots: build
	scripts/screenshots $(BUILD)

clean:
	rm -rf $(BUILD)
