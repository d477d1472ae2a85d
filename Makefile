# `make run` and `make test` do all the set-up on a fresh Debian 12 machine.
BUILD ?= build
JOBS ?= $(shell nproc)
# The tests wait on child processes, X servers and timers about as long as
# they compute: two running per core keep the cores busy (on two cores the
# suite took 232 s with two at a time and 120 % of the processors, 165 s
# with four).
TEST_JOBS ?= $(shell echo $$((2 * $(JOBS))))
CMAKE_FLAGS ?=

PREFIX ?= $(HOME)/.local

.PHONY: all deps configure build run test bench install clean

all: build

deps:
	@./scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

# FILES="a.montrelle b.montrelle" opens those collages instead of a new one.
# Builds the application alone: the tests and benchmarks wait for `make test`.
run: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target montrelle
	exec $(BUILD)/src/app/montrelle $(FILES)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 600

# Every benchmark program, each pair ours/peer taking turns, then one table
# of them all (bench/README.md). BENCH_REPETITIONS and BENCH_FILTER narrow it.
bench: build
	@./bench/run-benchmarks $(BUILD)

# The program, its menu entry, icon and file type, for the user alone by
# default (PREFIX=/usr/local as root for everyone).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)
	-update-mime-database $(PREFIX)/share/mime
	-update-desktop-database $(PREFIX)/share/applications
	-gtk-update-icon-cache -f -t $(PREFIX)/share/icons/hicolor 2>/dev/null

clean:
	rm -rf $(BUILD)
