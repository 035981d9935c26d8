#!/bin/sh
# The guide names every button of the button bar and the page buttons, and
# carries its font.
set -eu
pdf="$1"
text=$(pdftotext -enc UTF-8 "$pdf" -)
for word in 終了 ヘルプ 戻る 試験項目 承認 受入試験 不変性試験 準受入試験 測定値入力 ワークシートへ記録 CSV出力 フォルダから追加 ファイルから追加 Tidebox DataFolder; do
  printf '%s' "$text" | grep -q "$word" || { echo "missing: $word"; exit 1; }
done
pdffonts "$pdf" | awk 'NR > 2 && $0 ~ /IPAGothic/ && / yes / { found = 1 } END { exit found ? 0 : 1 }' ||
  { echo "IPAGothic not embedded"; pdffonts "$pdf"; exit 1; }
echo ok
