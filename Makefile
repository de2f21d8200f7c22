# Two commands matter: `make demo` runs Penscore on the sample board, and
# `make test` builds with the sanitizers and runs every test.
JOBS ?= $(shell nproc)

.PHONY: all demo test fuzz bench clean

all:
	cmake -S . -B build
	cmake --build build -j $(JOBS)

# Runs on a copy, so the sample board stays as committed.
demo: all
	rm -rf build/demo-board
	cp -r examples/board build/demo-board
	cd build/demo-board && ../penscore Penscore.Ctl; status=$$?; \
	  echo "error level $$status"; \
	  echo "bulletin: build/demo-board/TopTen.Mec, totals: build/demo-board/stats/Penscore.Dat"; \
	  test $$status -eq 100

test:
	cmake -S . -B build-test -DPENSCORE_SANITIZE=ON -DPENSCORE_WERROR=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS each (clang and libFuzzer).
FUZZ_SECONDS ?= 60
fuzz:
	fuzz/run $(FUZZ_SECONDS)

# Speed against wc -l and awk on synthetic boards; see the README.
bench:
	bench/run

clean:
	rm -rf build build-test build-fuzz build-bench
