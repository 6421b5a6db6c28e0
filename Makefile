# The two commands of the README:
#   make run [VIDEO=path/to/video.mp4]   analyse a video (default: a sample the build makes)
#   make test                            build and run the whole test suite
#   make accuracy                        both detection methods scored against ground truth
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SAMPLE := $(BUILD)/sample/sample.mp4

.PHONY: setup build run test bench accuracy corpus clean

setup:
	@./scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
ifeq ($(strip $(VIDEO)),)
	@mkdir -p $(dir $(SAMPLE))
	@$(BUILD)/make_sample_video $(SAMPLE)
	$(BUILD)/shotscene $(SAMPLE)
else
	$(BUILD)/shotscene "$(VIDEO)"
endif

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	@./scripts/bench.sh $(BUILD)

# ACCURACY_DIRS: folders of videos with ground truth (default: the development
# footage, and both halves of the corpus, tune and held-out, once `make corpus`
# has built them).
accuracy: build
	@./scripts/accuracy.sh $(BUILD) $(ACCURACY_DIRS)

# The scripted corpus: edited videos with exact ground truth (corpus/), built
# on demand from ../shared/media into $(BUILD)/corpus.
corpus: build
	@./scripts/setup.sh python3
	@python3 scripts/make_corpus.py $(BUILD)/corpus

clean:
	rm -rf $(BUILD)
