// The peer of the end-to-end benchmark: an in-memory columnar SQL engine loading the same CSV
// and computing the same W2 aggregation as a GROUP BY CUBE. run.sh copies this file beside the
// engine's package (BUILD/peer) and runs it once per round, so that each round's peak memory is
// its own.
//
// Usage: node peer.mjs load|cube CSV [THREADS]
//   load: only the CSV into a table; cube: the load and then the W2 query.
// Prints one line of JSON: the seconds of each part as measured inside this process (the
// start of node and of the engine's module are not counted), and for cube the grand totals.
import { DuckDBInstance } from '@duckdb/node-api';

const [mode, csv, threads] = process.argv.slice(2);
if (!['load', 'cube'].includes(mode) || !csv) {
    console.error('usage: node peer.mjs load|cube CSV [THREADS]');
    process.exit(2);
}

const instance = await DuckDBInstance.create(':memory:', threads ? { threads: String(threads) } : {});
const db = await instance.connect();
const quoted = "'" + csv.replaceAll("'", "''") + "'";

const seconds = (from) => Number(process.hrtime.bigint() - from) / 1e9;
const result = { mode, threads: threads ? Number(threads) : null };

let t = process.hrtime.bigint();
await db.run(`CREATE TABLE sales AS SELECT * FROM read_csv(${quoted}, header = true)`);
result.load_s = seconds(t);

if (mode === 'cube') {
    // Rows region and product, columns year: every cell and every total of sum and count of
    // both summaries.
    t = process.hrtime.bigint();
    const reader = await db.runAndReadAll(`
        SELECT Region, Product, year(Date) AS Year,
               sum(Amount) AS amount_sum, count(Amount) AS amount_count,
               sum(Quantity) AS quantity_sum, count(Quantity) AS quantity_count
        FROM sales
        GROUP BY CUBE (Region, Product, year(Date))`);
    const rows = reader.getRowObjects();
    result.cube_s = seconds(t);
    result.cells = rows.length;
    const grand = rows.find((r) => r.Region === null && r.Product === null && r.Year === null);
    if (grand) {
        result.amount_sum = Number(grand.amount_sum);
        result.quantity_sum = Number(grand.quantity_sum);
        result.count = Number(grand.amount_count);
    }
}
console.log(JSON.stringify(result));
