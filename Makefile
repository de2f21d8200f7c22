# Two commands matter: `make demo` runs Penscore on the sample board, and
# `make test` builds with the sanitizers and runs every test. Each first
# installs what a Debian machine lacks (tools/install-deps).
JOBS ?= $(shell nproc)

.PHONY: all demo test package fuzz coverage bench clean

# The program alone.
all:
	tools/install-deps demo
	cmake -S . -B build -DPENSCORE_TESTS=OFF
	cmake --build build -j $(JOBS) --target penscore

# Runs on a copy, so the sample board stays as committed.
demo: all
	rm -rf build/demo-board
	cp -r examples/board build/demo-board
	cd build/demo-board && ../penscore Penscore.Ctl; status=$$?; \
	  echo "error level $$status"; \
	  echo "bulletin: build/demo-board/TopTen.Mec, totals: build/demo-board/stats/Penscore.Dat"; \
	  test $$status -eq 100

test:
	tools/install-deps test
	cmake -S . -B build-test -DPENSCORE_SANITIZE=ON -DPENSCORE_WERROR=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

# build-package/penscore_<version>_<arch>.deb
package:
	tools/install-deps package
	tools/build-package build-package

# Every fuzz target for FUZZ_SECONDS each (clang and libFuzzer).
FUZZ_SECONDS ?= 60
fuzz:
	tools/install-deps fuzz
	fuzz/run $(FUZZ_SECONDS)

# Line and branch coverage of the sources by the committed fuzz corpus.
coverage:
	tools/install-deps fuzz
	tools/coverage

# Speed against wc -l and awk on synthetic boards, and instruction counts; see docs/performance.md.
bench:
	tools/install-deps bench
	bench/run

clean:
	rm -rf build build-test build-fuzz build-bench build-package build-coverage
