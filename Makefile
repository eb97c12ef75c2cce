# make run: install what is missing, build, start the console.
# make test: the same set-up, then every test layer.
BUILD := build
JOBS := $(shell nproc)

.PHONY: all setup configure build run test lint clean bench-ipc bench-analysis bench-key-latency

all: build

setup:
	@scripts/setup

configure: setup
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) --parallel $(JOBS)

run: build
	./$(BUILD)/corvalane

lint: build
	@scripts/lint
	@cd web && npm run --silent lint && npm run --silent typecheck

test: build lint
	cd web && npm test && npm run --silent test:browser
	ctest --test-dir $(BUILD) --output-on-failure --parallel $(JOBS)

bench-ipc: build
	@cmake --build $(BUILD) --target bench-ipc

bench-analysis: build
	@cmake --build $(BUILD) --target analysis-cache-bench
	@bench/analysis/run $(BUILD)

bench-key-latency: build
	@bench/key-latency/run $(BUILD)

clean:
	rm -rf $(BUILD)
