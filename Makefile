# The two commands of the README:
#   make run [VIDEO=path/to/video.mp4]   analyse a video (default: a sample the build makes)
#   make test                            build and run the whole test suite
# and beside them:
#   make install [PREFIX=/usr/local]     install the programs and their man pages
#   make deb                             a Debian package, build/shotscene_*.deb
#   make accuracy                        both detection methods scored against ground truth
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SAMPLE := $(BUILD)/sample/sample.mp4

.PHONY: setup setup-test configure build build-tool run test install deb check-install bench accuracy corpus scene-corpus clean

# Running needs the build tools and libraries only; the tests need more
# (GoogleTest, chromium, PoCL, Slurm, help2man, ...).
setup:
	@./scripts/setup.sh

setup-test:
	@./scripts/setup.sh --test

configure:
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

# The programs and the sample video's maker only.
build-tool: setup configure
	@cmake --build $(BUILD) -j $(JOBS) --target shotscene shotscene-batch make_sample_video

build: setup-test configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build-tool
ifeq ($(strip $(VIDEO)),)
	@mkdir -p $(dir $(SAMPLE))
	@$(BUILD)/make_sample_video $(SAMPLE)
	$(BUILD)/shotscene $(SAMPLE)
else
	$(BUILD)/shotscene "$(VIDEO)"
endif

test: build
	@ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# DESTDIR stages the installation below a folder, as packagers do.
install: build-tool
	@./scripts/setup.sh help2man
	@cmake -S . -B $(BUILD) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target shotscene shotscene-batch man_pages
	@cmake --install $(BUILD) --prefix $(PREFIX)

deb: build-tool
	@./scripts/setup.sh help2man dpkg-dev
	@cmake -S . -B $(BUILD) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target shotscene shotscene-batch man_pages
	@cd $(BUILD) && cpack -G DEB >/dev/null && ls "$$PWD"/shotscene_*.deb

# Installs into a scratch prefix, builds and unpacks the package, and runs
# what was installed.
check-install: build
	@./scripts/check_install.sh $(BUILD)

bench: build
	@./scripts/bench.sh $(BUILD)

# ACCURACY_DIRS: folders of videos with ground truth (default: the development
# footage, and the parts of the corpus, tune, held-out and fresh, once
# `make corpus` has built them).
accuracy: build
	@./scripts/accuracy.sh $(BUILD) $(ACCURACY_DIRS)

# The scripted corpus: edited videos with exact ground truth (corpus/), built
# on demand from ../shared/media into $(BUILD)/corpus.
corpus: build
	@./scripts/setup.sh python3
	@python3 scripts/make_corpus.py $(BUILD)/corpus

# The scene corpus: edits with known scenes (corpus/scenes/), built on
# demand from ../shared/media into $(BUILD)/scene-corpus.
scene-corpus: build
	@./scripts/setup.sh python3
	@python3 scripts/make_scene_corpus.py $(BUILD)/scene-corpus

clean:
	rm -rf $(BUILD)
