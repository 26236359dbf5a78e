# The two commands: `make run` and `make test`. Both install what is missing first.
BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_FUZZ ?= build-fuzz
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local
FUZZ_RUNS  ?= 10000000

.PHONY: all deps deps-run build run test bench asan fuzz install package format lint clean

all: build

deps:
	@scripts/setup-deps.sh test

deps-run:
	@scripts/setup-deps.sh run

build: deps
	@JOBS=$(JOBS) scripts/build.sh app $(BUILD)

# Builds only what the window needs; make test builds the suites and benchmarks as well.
run: deps-run
	@JOBS=$(JOBS) scripts/build.sh run $(BUILD)
	@scripts/run.sh $(BUILD)

# Unit and integration suites again with AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	@JOBS=$(JOBS) scripts/build.sh asan $(BUILD_ASAN)

# Every fuzz target for FUZZ_RUNS executions; the corpora under tests/fuzz/ grow by what they find.
fuzz: deps
	@JOBS=$(JOBS) scripts/build.sh fuzz $(BUILD_FUZZ)
	@JOBS=$(JOBS) scripts/fuzz.sh $(BUILD_FUZZ) $(FUZZ_RUNS)

# Installs under PREFIX (default /usr/local; DESTDIR is honoured). The installed host finds its
# bundle relative to its own executable, so any prefix works.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, $(BUILD)/plivox-desktop_<version>_<arch>.deb, checked by lintian.
package: build
	@scripts/package.sh $(BUILD)

# Builds the three trees itself, so that it can time each build beside the suites.
test: deps
	@JOBS=$(JOBS) scripts/test.sh $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ)

# Rewrites the C and C++ files under src/, tests/ and bench/ in place to .clang-format
# (make test checks them).
format: deps
	@scripts/check-format.sh --fix

# Holds src/ to .clang-tidy (make test runs it too).
lint: build
	@JOBS=$(JOBS) scripts/check-tidy.sh $(BUILD)

bench: build
	@scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ)
