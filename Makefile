# make run: install what is missing, build, start the console.
# make test: the same set-up, then every test layer, the sanitizer build last.
# make asan: the native core and tests with AddressSanitizer and UBSan (build-asan).
# make train-models: retrain the beat tracker's networks (opt-in: PyTorch, fluidsynth).
BUILD := build
JOBS := $(shell nproc)

.PHONY: all setup configure build run test asan lint clean bench-ipc bench-analysis bench-page-analysis \
	bench-key-to-sound bench-mix-render bench-scope bench-deck-load bench-folder-import train-models bench-key-latency bench-job-save bench-visuals \
	bench-track-store bench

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
	@scripts/asan

asan: setup
	@scripts/asan

bench-ipc: build
	@cmake --build $(BUILD) --target bench-ipc

bench-analysis: build
	@cmake --build $(BUILD) --target analysis-cache-bench
	@bench/analysis/run $(BUILD)

bench-mix-render: build
	@bench/mix-render/run $(BUILD)

bench-page-analysis: build
	@node bench/page-analysis/run.mjs

bench-track-store: setup
	@node bench/track-store/run.mjs

bench-key-to-sound: build
	@bench/key-to-sound/run $(BUILD)

bench-scope: build
	@bench/scope/run $(BUILD)

bench-deck-load: build
	@bench/deck-load/run $(BUILD)

bench-job-save: build
	@cmake --build $(BUILD) --target job-save-bench
	@bench/job-save/run $(BUILD)

bench-visuals: build
	@bench/visuals/run $(BUILD)

bench-folder-import: build
	@cmake --build $(BUILD) --target folder-import-bench
	@bench/folder-import/run $(BUILD)

# The beat tracker's networks from generated music (tools/meter-line-train/README.md);
# a long job, so it runs at low priority.
train-models: build
	@scripts/setup-training
	nice -n 10 /usr/bin/python3 tools/meter-line-train/train_models.py --app $(BUILD)/corvalane

bench-key-latency: build
	@bench/key-latency/run $(BUILD)

# Every benchmark in turn, then one summary table (figure, goal, met).
bench: build
	@cmake --build $(BUILD) --target analysis-cache-bench job-save-bench folder-import-bench
	@bench/run-all $(BUILD)

clean:
	rm -rf $(BUILD) build-asan
