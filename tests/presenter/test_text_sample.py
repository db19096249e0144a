"""One overlay line with outline, shadow and colour markup, kept as a PNG for people to look at
(<build>/artefacts/overlay_text_sample.png); ImageMagick converts and checks it."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.environ.get("ZC_SOURCE_DIR", ""), "tests", "integration"))
import zctest  # noqa: E402

WIDTH, HEIGHT = 640, 80


def identify(path, fmt):
    return subprocess.run(["identify", "-format", fmt, path], capture_output=True, text=True, timeout=60,
                          check=True).stdout.strip()


def main():
    checks = zctest.Checks()
    artefacts = os.path.join(os.environ.get("ZC_BUILD_DIR", "."), "artefacts")
    os.makedirs(artefacts, exist_ok=True)
    png = os.path.join(artefacts, "overlay_text_sample.png")
    with tempfile.TemporaryDirectory(prefix="zc-text-sample-") as folder:
        bmp = os.path.join(folder, "sample.bmp")
        run = zctest.wine_run(zctest.program("text_sample.exe"), zctest.windows_path(bmp), timeout=120, text=True)
        checks.check("text_sample ran", run.returncode == 0, run.stderr)
        if run.returncode != 0:
            return checks.result()
        if os.path.exists(png):
            os.remove(png)
        subprocess.run(["convert", bmp, png], check=True, timeout=60)

    checks.check("the sample is a PNG of the drawn size", identify(png, "%m %w %h") == f"PNG {WIDTH} {HEIGHT}",
                 identify(png, "%m %w %h"))
    # The backdrop alone has two greys; text, outline, shadow and the yellow run add many more.
    colours = int(identify(png, "%k"))
    checks.check("the line is drawn in many shades", colours > 100, f"{colours} colours")
    # The yellow run keeps its colour through the layout: some pixel is strongly yellow.
    yellow = subprocess.run(["convert", png, "-fx", "(r>0.9&&g>0.7&&b<0.2)?1:0", "-format", "%[fx:mean*w*h]",
                             "info:"], capture_output=True, text=True, timeout=60, check=True).stdout.strip()
    checks.check("the coloured run is yellow", float(yellow) > 50, f"{yellow} yellow pixels")
    print(f"sample: {png}")
    return checks.result()


if __name__ == "__main__":
    sys.exit(main())
