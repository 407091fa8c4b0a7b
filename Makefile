# The two commands of the README: `make run` and `make test`.
BUILD ?= build
# Until the window exists the program prints its table.
ARGS ?= --print
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test test-tsan bench deps configure build clean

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

# The tests where threads meet, built and run under ThreadSanitizer.
TSAN_BUILD ?= build-tsan
TSAN_TESTS = test_workers test_concurrency test_shutdown test_table
test-tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DLM_SANITIZE=thread $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	cd $(TSAN_BUILD) && for t in $(TSAN_TESTS); do \
	  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ./bin/$$t || exit 1; done

bench: deps
	@cmake -S . -B $(BUILD) -G Ninja -DLM_BUILD_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && for b in bin/bench_*; do echo "== $$b"; ./$$b || true; done

clean:
	rm -rf $(BUILD)
